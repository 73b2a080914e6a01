// The browser and the server of the browser tests: chromium run headless
// once per page, vlweb run in the background with its output in files.
#include "tools/web/tests/browsertest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>

#include "tests/support/execargs.h"

namespace {

// stat follows symbolic links, so a link to a binary counts. The regular-file test is needed
// because a directory normally passes X_OK too.
bool Executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Tries the entries of PATH in order and returns the first hit. With "/a::/b" it looks in /a and
// /b: the empty entry between the colons is skipped, not taken as the current directory.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= dirs.size()) {
    size_t j = dirs.find(':', i);
    if (j == std::string::npos) j = dirs.size();
    std::string dir = dirs.substr(i, j - i);
    if (!dir.empty() && Executable(dir + "/" + name)) return dir + "/" + name;
    i = j + 1;
  }
  return "";
}

// Decodes in a single pass from left to right and never looks at its own output again, so
// "&amp;lt;" becomes the text "&lt;" and not "<". References outside the table stay as written,
// and &nbsp; becomes the two UTF-8 bytes of U+00A0, which do not match a plain space.
std::string DecodeReferences(const std::string& s) {
  static const std::pair<const char*, const char*> kNamed[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
      {"&apos;", "'"}, {"&nbsp;", "\xc2\xa0"}};
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    bool done = false;
    if (s[i] == '&') {
      for (const auto& n : kNamed) {
        if (s.compare(i, std::string(n.first).size(), n.first) == 0) {
          out += n.second;
          // Stops on the reference's last character, since the loop's own i++ then steps past the
          // ';'.
          i += std::string(n.first).size() - 1;
          done = true;
          break;
        }
      }
    }
    if (!done) out += s[i];
  }
  return out;
}

void SleepMillis(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// The address in what a server printed: a URL, else an IPv4 address and port.
std::string AddressIn(const std::string& said) {
  std::smatch m;
  static const std::regex kUrl("http://[^\\s/]+");
  if (std::regex_search(said, m, kUrl)) return m.str();
  static const std::regex kHostPort("\\b\\d{1,3}(\\.\\d{1,3}){3}:\\d+\\b");
  if (std::regex_search(said, m, kHostPort)) return "http://" + m.str();
  return "";
}

// What follows the first start in line, up to any of the characters of
// ends; "" when start is not there.
std::string After(const std::string& line, const char* start, const char* ends) {
  size_t at = line.find(start);
  if (at == std::string::npos) return "";
  at += std::strlen(start);
  size_t stop = line.find_first_of(ends, at);
  return line.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
}

}  // namespace

std::string FindChromium() {
  const char* set = std::getenv("VLWEB_CHROMIUM");
  if (set && *set) {
    std::string s = set;
    // A value with a slash is a path and is not searched on PATH. A value that is set but unusable
    // gives "" instead of falling back to the default names, so a wrong setting shows.
    if (s.find('/') != std::string::npos) return Executable(s) ? s : "";
    return OnPath(s);
  }
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::string found = OnPath(name);
    if (!found.empty()) return found;
  }
  return "";
}

std::vector<std::string> ConsoleMessages(const std::string& log) {
  // Chromium logs each console message as a line of its own:
  // [pid:tid:time:INFO:CONSOLE:1] "message", source: url (1)
  std::vector<std::string> out;
  size_t i = 0;
  while (i < log.size()) {
    size_t j = log.find('\n', i);
    if (j == std::string::npos) j = log.size();
    std::string line = log.substr(i, j - i);
    size_t close = line.find("] ");
    size_t mark = line.find(":CONSOLE");
    // The mark has to lie inside the bracketed prefix; a line that merely mentions :CONSOLE in its
    // text is not a console message.
    if (!line.empty() && line[0] == '[' && mark != std::string::npos && close != std::string::npos &&
        mark < close) {
      out.push_back(line.substr(close + 2));
    }
    i = j + 1;
  }
  return out;
}

std::vector<std::pair<std::string, int>> ServerResponses(const std::string& netLog,
                                                         const std::string& server) {
  // The log holds one event a line; a request's URL and the status line of
  // its response come in separate events of the same source.
  std::map<std::string, std::string> urls;
  std::vector<std::pair<std::string, int>> out;
  size_t i = 0;
  while (i < netLog.size()) {
    size_t j = netLog.find('\n', i);
    if (j == std::string::npos) j = netLog.size();
    std::string line = netLog.substr(i, j - i);
    i = j + 1;
    std::string id = After(line, "\"source\":{\"id\":", ",}");
    if (id.empty()) continue;
    std::string url = After(line, "\"url\":\"", "\"");
    // The first URL seen for a source is kept; later events of that source do not replace it.
    if (!url.empty() && !urls.count(id)) urls[id] = url;
    // For "HTTP/1.1 404 Not Found" status is "1.1 404 Not Found", blank is 3, and atoi reads 404
    // and stops at the next space.
    std::string status = After(line, "\"headers\":[\"HTTP/", "\"");
    size_t blank = status.find(' ');
    if (status.empty() || blank == std::string::npos || !urls.count(id)) continue;
    const std::string& u = urls[id];
    // The slash check keeps a server on port 80 from claiming the URLs of one on port 8080, whose
    // address starts with the same characters. The slash stays in the target.
    if (u.compare(0, server.size(), server) == 0 && u.size() > server.size() && u[server.size()] == '/') {
      out.push_back({u.substr(server.size()), std::atoi(status.c_str() + blank + 1)});
    }
  }
  return out;
}

BrowserLoad LoadInBrowser(const std::string& chromium, const std::string& url,
                          const std::string& server) {
  TempDir home;  // the profile and anything else the browser writes
  std::vector<std::string> args = {
      "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--user-data-dir=" + home.file("profile"), "--enable-logging=stderr", "--v=0",
      "--log-net-log=" + home.file("net.json")};
  // Chromium does not start as root without this, which turns its own
  // protection off: only then.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("--dump-dom");
  args.push_back(url);
  RunOptions o;
  o.cwd = home.path();
  o.env["HOME"] = home.path();
  o.env["XDG_CONFIG_HOME"] = home.file("config");
  o.env["XDG_CACHE_HOME"] = home.file("cache");
  o.timeoutSeconds = 60;
  RunResult r = RunProgram(chromium, args, o);
  BrowserLoad load;
  load.Dom = r.out;
  load.Log = r.err;
  load.ExitCode = r.exitCode;
  load.Console = ConsoleMessages(r.err);
  // Read only after the browser has ended, and while home still exists: its directory holds the
  // log.
  load.Responses = ServerResponses(ReadFileBytes(home.file("net.json")), server);
  return load;
}

bool VlwebServer::Start(const std::string& program, const std::string& dir,
                        const std::vector<std::string>& args, std::string* why) {
  std::string outPath = output_.file("out"), errPath = output_.file("err");
  // O_EXCL refuses a file that already exists, so an object whose output files were made once
  // cannot be started again. O_CLOEXEC closes these descriptors at execve, while the copies dup2
  // makes on 0, 1 and 2 stay open.
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || in < 0) {
    *why = "cannot make the files of its output";
    return false;
  }
  // Built before fork, so that the child has only system calls left to make before execve.
  ExecArgs exec(program, args, {{"TZ", "UTC"}}, {"VLUSERNAME"});
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Exit codes 126 and 127 tell a failed chdir from a failed execve. Start reports the raw wait
    // status, in which 127 appears as 32512 (127 * 256).
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(exec.path(), exec.argv(), exec.envp());
    _exit(127);
  }
  close(out);
  close(err);
  close(in);
  if (pid < 0) {
    *why = "cannot fork";
    return false;
  }
  pid_ = pid;
  for (int waited = 0; waited < 20000; waited += 50) {
    // Both streams are searched, as the address may be printed on either.
    std::string said = ReadFileBytes(outPath) + ReadFileBytes(errPath);
    address_ = AddressIn(said);
    if (!address_.empty()) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped and its number may be reused, so Stop must not signal it any more.
      pid_ = -1;
      *why = "vlweb ended (status " + std::to_string(status) + ") having said: " + said;
      return false;
    }
    SleepMillis(50);
  }
  *why = "vlweb printed no address in 20 s, having said: " + ReadFileBytes(outPath) +
         ReadFileBytes(errPath);
  Stop();
  return false;
}

// Can be called repeatedly: once the child is reaped pid_ is -1, and a further call, such as the
// destructor's, sends no signal and returns -1.
int VlwebServer::Stop() {
  if (pid_ < 0) return -1;
  kill(pid_, SIGINT);
  int status = 0;
  for (int waited = 0; waited < 10000; waited += 50) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A server ended by SIGSEGV (11) gives 139.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    SleepMillis(50);
  }
  kill(pid_, SIGKILL);
  // May block without a time limit, because SIGKILL cannot be caught or ignored.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

std::string VlwebServer::Errors() const { return ReadFileBytes(output_.file("err")); }

std::vector<std::string> Hrefs(const std::string& dom) {
  // The browser's serializer quotes every attribute with '"'.
  static const std::regex kHref("\\shref=\"([^\"]*)\"");
  std::vector<std::string> out;
  for (std::sregex_iterator it(dom.begin(), dom.end(), kHref), end; it != end; ++it) {
    // Decoded so that "?a=1&amp;b=2" in the DOM compares equal to a plain "?a=1&b=2".
    out.push_back(DecodeReferences((*it)[1].str()));
  }
  return out;
}

// Only the start is compared, so a prefix ending in "r=1" also accepts a link ending in "r=12".
std::string FirstStartingWith(const std::vector<std::string>& hrefs, const std::string& prefix) {
  for (const std::string& h : hrefs) {
    if (h.compare(0, prefix.size(), prefix) == 0) return h;
  }
  return "";
}

// Counts without overlap: "aa" occurs once in "aaa". what must not be empty, or the search would
// never advance.
size_t Occurrences(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + what.size())) n++;
  return n;
}

// Tags vanish without leaving a space, so the text of neighbouring cells runs together:
// "<td>7<td>a" gives "7a".
std::string DomText(const std::string& dom) {
  std::string text;
  bool inTag = false;
  for (char c : dom) {
    if (c == '<') inTag = true;
    else if (c == '>' && inTag) inTag = false;
    else if (!inTag) text += c;
  }
  // Decoding comes after the tags are removed; the other way round, an escaped "&lt;script&gt;"
  // would turn into a tag and be dropped instead of showing as text.
  return DecodeReferences(text);
}
