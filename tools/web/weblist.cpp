// Placeholder until the listing is built.
#include "tools/web/website.h"

ErrorCode WebListProject(const WebSite& site, std::vector<WebSource>* out) {
  *out = site.NamedSources;
  return 0;
}

const WebSource* WebFindSource(const std::vector<WebSource>& project, const std::string& key) {
  for (const WebSource& s : project) {
    if (s.Key == key) return &s;
  }
  return nullptr;
}
