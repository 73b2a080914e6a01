// Tar and zip files written through libarchive (see dospack.h).
//
// The library converts names between UTF-8 and the character set of the
// calling thread's locale, which in a program that never sets one is
// ASCII: a name above it would not convert. Every call into the library is
// therefore made with a UTF-8 locale for this thread alone (uselocale), so
// that names pass as they are and no other thread's locale changes. Where
// the host has no UTF-8 locale, bytes above 127 of a name become '_'.
#include "lib/dos/dospack.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <new>

struct DosPackState {
  archive* Archive = nullptr;
  std::string* Out = nullptr;  // where the library's bytes go; null: nowhere
  bool Closed = false;
};

namespace {

locale_t Utf8Locale() {
  static locale_t utf8 = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (l == locale_t(0)) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
    return l;
  }();
  return utf8;
}

// The UTF-8 locale for this thread while it lives.
class InUtf8 {
 public:
  InUtf8() : before_(Utf8Locale() != locale_t(0) ? uselocale(Utf8Locale()) : locale_t(0)) {}
  ~InUtf8() {
    if (before_ != locale_t(0)) uselocale(before_);
  }
  InUtf8(const InUtf8&) = delete;
  InUtf8& operator=(const InUtf8&) = delete;

 private:
  locale_t before_;
};

la_ssize_t WriteOut(archive*, void* context, const void* data, size_t size) {
  DosPackState* s = static_cast<DosPackState*>(context);
  if (s->Out) {
    try {
      s->Out->append(static_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  return la_ssize_t(size);
}

}  // namespace

bool DosPackOpen(DosPack* pack, DosPackFormat format) {
  InUtf8 utf8;
  DosPackState* s = new (std::nothrow) DosPackState;
  if (!s) return false;
  pack->State = s;
  s->Archive = archive_write_new();
  if (!s->Archive) return false;
  int rc = format == DosPackFormat::Tar ? archive_write_set_format_pax_restricted(s->Archive)
                                        : archive_write_set_format_zip(s->Archive);
  // Unblocked: each member's bytes go out as they are made, not held back
  // to fill a tape block.
  if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_per_block(s->Archive, 0);
  if (rc == ARCHIVE_OK) rc = archive_write_open2(s->Archive, s, nullptr, WriteOut, nullptr, nullptr);
  return rc == ARCHIVE_OK;
}

bool DosPackAdd(DosPack* pack, const std::string& name, const std::string& bytes, uint32_t date,
                std::string* out) {
  InUtf8 utf8;
  DosPackState* s = pack->State;
  if (!s || !s->Archive || s->Closed) return false;
  std::string written = name;
  if (Utf8Locale() == locale_t(0)) {
    for (char& c : written) {
      if (static_cast<unsigned char>(c) > 127) c = '_';
    }
  }
  archive_entry* e = archive_entry_new();
  if (!e) return false;
  bool ok = archive_entry_update_pathname_utf8(e, written.c_str()) != 0;
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, la_int64_t(bytes.size()));
  archive_entry_set_mtime(e, time_t(date), 0);
  s->Out = out;
  if (ok) ok = archive_write_header(s->Archive, e) == ARCHIVE_OK;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    la_ssize_t n = archive_write_data(s->Archive, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  if (ok) ok = archive_write_finish_entry(s->Archive) == ARCHIVE_OK;
  s->Out = nullptr;
  archive_entry_free(e);
  return ok;
}

bool DosPackClose(DosPack* pack, std::string* out) {
  InUtf8 utf8;
  DosPackState* s = pack->State;
  if (!s || !s->Archive || s->Closed) return false;
  s->Out = out;
  bool ok = archive_write_close(s->Archive) == ARCHIVE_OK;
  s->Out = nullptr;
  s->Closed = true;
  return ok;
}

void DosPackFree(DosPack* pack) {
  InUtf8 utf8;
  DosPackState* s = pack->State;
  if (!s) return;
  s->Out = nullptr;
  if (s->Archive) archive_write_free(s->Archive);
  delete s;
  pack->State = nullptr;
}
