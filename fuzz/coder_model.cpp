// Reference model of coding and decoding as seen in the decoded text.
#include "fuzz/coder_model.h"

#include <cstddef>
#include <cstring>

namespace {

struct Keyword {
  const char* text;
  const char* (*value)(const KeywordValues*);
};

const Keyword kKeywords[] = {
    {"Revision:", [](const KeywordValues* kv) -> const char* { return kv->RevisionText; }},
    {"Version:", [](const KeywordValues* kv) -> const char* { return kv->LabelText; }},
    {"Branch:", [](const KeywordValues* kv) -> const char* { return kv->BranchText; }},
    {"Name:", [](const KeywordValues* kv) -> const char* { return kv->NameText; }},
    {"Date:", [](const KeywordValues* kv) -> const char* { return kv->DateText; }},
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Keyword handling right after a '$' that opens one; *i is the position
// after that '$'.
void Handle(const std::string& s, size_t* i, std::string* out, const KeywordValues* fill,
            bool decoder) {
  for (const Keyword& k : kKeywords) {
    size_t len = std::strlen(k.text);
    if (s.size() - *i < len) continue;
    bool same = true;
    for (size_t q = 0; q < len && same; q++) same = Lower(s[*i + q]) == Lower(k.text[q]);
    if (!same) continue;
    size_t after = *i + len;
    if (after == s.size()) return;
    // The decoder compares the keyword with the coded bytes as they are: a
    // run of three or more colons starting at the keyword's own colon is
    // one repeat code, and the keyword is not seen.
    if (decoder) {
      size_t run = 0;
      while (after - 1 + run < s.size() && s[after - 1 + run] == ':') run++;
      if (run >= 3) return;
    }
    size_t close = s.find('$', after);
    if (close == std::string::npos) return;
    out->append(k.text);
    if (fill && k.value(fill)[0]) {
      out->push_back(' ');
      out->append(k.value(fill));
    }
    out->push_back(' ');
    *i = close;
    return;
  }
}

}  // namespace

std::string ModelKeywordPass(const std::string& s, size_t maxOpenRun,
                             const KeywordValues* fill) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '$') {
      out.push_back(s[i++]);
      continue;
    }
    size_t run = 1;
    while (i + run < s.size() && s[i + run] == '$') run++;
    if (run > maxOpenRun) {
      out.append(run, '$');
      i += run;
      continue;
    }
    for (size_t k = 0; k < run; k++) {
      out.push_back('$');
      i++;
      size_t before = i;
      Handle(s, &i, &out, fill, maxOpenRun > 1);
      if (i != before) break;  // moved to the closing '$', which starts anew
    }
  }
  return out;
}

std::string ModelRoundTrip(const std::string& line, const KeywordValues* kv) {
  std::string cut = line.substr(0, LINE_MAX);
  if (kv->Binary) return cut;
  std::string stored = ModelKeywordPass(cut, 1, nullptr);
  return ModelKeywordPass(stored, 2, kv->Expand ? kv : nullptr);
}
