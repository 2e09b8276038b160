// The file browser: a modal panel that walks the directory tree and hands the chosen file
// to the application, relative to the directory the request started in when it lies
// below it.
#include "kiv.h"
#include "kiv_internal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Its widget lines follow one another directly, as in the help window's description.
const char browser_description[] =
    "380 450\n"
    "Bold_label;;Directory:;10;425\n"
    "Label;directory;/usr/people/olstre;100;425\n"
    "Bold_label;;Set;10;400\n"
    "Bold_label;;directory:;10;385\n"
    "Button;up;Up;10;350;84\n"
    "Button;slash;/;10;320;84\n"
    "Button;original;Original;10;290;84\n"
    "Scrolling_list;files;;100;90;370;282\n"
    "Scrolling_list;directories;;100;288;370;400\n"
    "Bold_label;;Files:;10;268\n"
    "Bold_label;;New file:;10;60\n"
    "Text_input;file;foo;100;58;370\n"
    "Button;accept;Accept;216;10;290\n"
    "Button;cancel;Cancel;296;10;370\n"
    "Help\n"
    "\n"
    "This is the Velmorra file browser.  It allows you to roam\n"
    "\n"
    "the directory structure, looking for files.\n"
    "\n\n\n"
    "directory\n"
    "\n"
    "This is the current directory.  All the subdirectories and files\n"
    "\n"
    "in this directory are displayed in the two large scrolling lists\n"
    "\n"
    "below.\n"
    "\n\n\n"
    "Up\n"
    "\n"
    "This button goes up to the parent directory.\n"
    "\n\n\n"
    "/\n"
    "\n"
    "This button goes to the root directory.\n"
    "\n\n\n"
    "Original\n"
    "\n"
    "This button returns the browser to the directory that it was\n"
    "\n"
    "started in.\n"
    "\n\n\n"
    "files\n"
    "\n"
    "This is a list of all regular files in the directory.\n"
    "\n\n\n"
    "directories\n"
    "\n"
    "This is a list of all the subdirectories of the current directory.\n"
    "\n\n\n"
    "file\n"
    "\n"
    "This is a place to enter a new filename, or to approve the one\n"
    "\n"
    "that is picked.\n"
    "\n\n\n"
    "Accept\n"
    "\n"
    "This button returns the selected file to the calling program\n"
    "\n\n\n"
    "Cancel\n"
    "\n"
    "This button returns a null string to the calling program, that\n"
    "\n"
    "hopefully can deal with that intelligently.\n"
    "\n";

// Non-null while a request is open: a second kiv_browser beeps instead of starting, and the accept
// path calls it.
kiv_browser_func pending = nullptr;
// Created on the first request and reused for later ones; kiv_browser only reopens it.
kiv_panel *browser = nullptr;
std::string start_directory, current_directory, result;
// The names the two lists show, line for line: a pick takes the name itself, so that a
// name the list shows differently (a tab shows as a blank) is still found.
std::vector<std::string> shown_directories, shown_files;
// finish_request closes the browser while pending is still set, and that close may end the "file"
// input's editing, whose callback accepts again; this flag makes that nested accept return.
bool accepting = false;

struct dir_closer {
  void operator()(DIR *d) const { closedir(d); }
};

// The working directory, however long; false when the system cannot name it.
bool working_directory(std::string *path) {
  // The buffer doubles on ERANGE (1024, 2048, ...) until the path fits; any other getcwd failure
  // ends the attempt.
  std::vector<char> buffer(1024);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      *path = buffer.data();
      return true;
    }
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// Each name ends with a line break, so {"a","b"} gives "a\nb\n".
std::string lines_of(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names) text += name + "\n";
  return text;
}

// The browser closes, then the application hears of the result.
void finish_request(bool accept) {
  // The browser is closed before the application's function runs, and the function gets a pointer
  // into result, which stays valid until the next accept assigns it.
  if (accept) {
    kiv_set_modal(nullptr);
    // kiv_close reports a panel that is already closed, so only an open browser is closed.
    if (browser->win > 0) kiv_close(browser);
    pending(result.c_str());
    pending = nullptr;
  } else {
    // pending is cleared before the close, so an accept set off by ending the "file" input's
    // editing finds no request and does nothing; on cancel the application's function is never
    // called.
    pending = nullptr;
    kiv_set_modal(nullptr);
    if (browser->win > 0) kiv_close(browser);
  }
}

// A window-manager close of the browser is a Cancel.
void browser_closed(kiv_panel *) { kiv_browser_cancel_cb(nullptr, nullptr); }

}  // namespace

// A path of up to 39 characters is kept; a longer one loses whole leading components until at most
// 40 characters remain. For example, "/" plus 20 characters plus "/" plus 23 characters (45 in
// all) shows as "..." followed by the last slash and the 23 characters.
std::string kiv_browser_label(const std::string &path) {
  if (path.size() <= 39) return path;
  size_t at = 0;
  while (path.size() - at > 40) {
    size_t next = path.find('/', at + 1);
    if (next == std::string::npos) return path;
    at = next;
  }
  return "..." + path.substr(at);
}

// For start "/a" and name "f": current "/a" gives "f", current "/a/b" gives "b/f", and current
// "/ab" gives "/ab/f", because the slash check keeps a sibling that shares the prefix from
// counting as below the start.
std::string kiv_browser_result(const std::string &start, const std::string &current,
                               const std::string &name) {
  if (current == start) return name;
  if (current.size() > start.size() && current.compare(0, start.size(), start) == 0 &&
      current[start.size()] == '/')
    return current.substr(start.size() + 1) + "/" + name;
  return current + "/" + name;
}

bool kiv_browser_read(const std::string &path, std::vector<std::string> *directories,
                      std::vector<std::string> *files) {
  // Both lists are emptied first, so a directory that cannot be opened leaves them empty.
  directories->clear();
  files->clear();
  // The deleter closes the directory on every return path.
  std::unique_ptr<DIR, dir_closer> dir(opendir(path.c_str()));
  if (!dir) return false;
  while (dirent *entry = readdir(dir.get())) {
    const char *name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    // A name with a line break would split its line of the list in two.
    if (strchr(name, '\n')) continue;
    struct stat info;
    // stat follows symbolic links, so a link to a directory is listed as a directory; a broken
    // link fails here and is left out, as are entries that are neither directories nor regular
    // files.
    if (stat((path + "/" + name).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) directories->push_back(name);
    else if (S_ISREG(info.st_mode)) files->push_back(name);
  }
  for (std::vector<std::string> *names : {directories, files}) {
    if (names->empty()) continue;
    std::vector<const char *> order;
    // qsort orders pointers into the strings, and the new vector is built from them before the old
    // strings are replaced; strcmp puts uppercase names before lowercase.
    for (const std::string &name : *names) order.push_back(name.c_str());
    qsort(order.data(), order.size(), sizeof(const char *), kiv_browser_compare);
    *names = std::vector<std::string>(order.begin(), order.end());
  }
  return true;
}

int kiv_browser_compare(const void *a, const void *b) {
  return strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

void kiv_browser(kiv_browser_func fn) {
  if (pending) {
    kiv_beep();
    return;
  }
  std::string start;
  if (!working_directory(&start)) {
    fprintf(stderr, "Cannot open directory .\n");
    return;
  }
  // pending is set before the panel is made or opened, so it is already in place when the panel's
  // callbacks run.
  pending = fn;
  if (!browser) {
    browser = kiv_create(browser_description, "KIV browser");
    kiv_set_callback(browser, "up", kiv_browser_up_cb, nullptr);
    kiv_set_callback(browser, "slash", kiv_browser_slash_cb, nullptr);
    kiv_set_callback(browser, "original", kiv_browser_original_cb, nullptr);
    kiv_set_callback(browser, "file", kiv_browser_file_cb, nullptr);
    kiv_set_callback(browser, "directories", kiv_browser_directories_cb, nullptr);
    kiv_set_callback(browser, "files", kiv_browser_files_cb, nullptr);
    kiv_set_callback(browser, "accept", kiv_browser_accept_cb, nullptr);
    kiv_set_callback(browser, "cancel", kiv_browser_cancel_cb, nullptr);
    kiv_set_close_func(browser, browser_closed);
  } else {
    kiv_open(browser);
  }
  // The directory label is set in full here and then replaced by kiv_browser_load with its
  // shortened form.
  start_directory = start;
  kiv_set_string(browser, "directory", start_directory.c_str());
  kiv_set_string(browser, "file", "");
  kiv_browser_load(start_directory.c_str());
  // The browser becomes modal only after it shows the start directory's contents.
  kiv_set_modal(browser);
}

void kiv_browser_load(const char *path) {
  if (!browser || !path) return;
  current_directory = path;
  kiv_set_string(browser, "directory", kiv_browser_label(current_directory).c_str());
  std::vector<std::string> directories, files;
  // The label changes even when the directory cannot be read, but the lists and the shown names
  // are replaced only together after a successful read, so a selected line still indexes the names
  // that list shows.
  if (!kiv_browser_read(current_directory, &directories, &files)) {
    fprintf(stderr, "Cannot open directory %s\n", path);
    return;
  }
  shown_files.swap(files);
  shown_directories.swap(directories);
  kiv_set_string(browser, "files", lines_of(shown_files).c_str());
  kiv_set_string(browser, "directories", lines_of(shown_directories).c_str());
}

namespace {

// The name of the line a list has selected, or empty.
std::string picked(const kiv_widget *list, const std::vector<std::string> &names) {
  // No selection (-1), or a line past the names, gives the empty string.
  int line = list->value;
  return line >= 0 && line < static_cast<int>(names.size()) ? names[line] : std::string();
}

}  // namespace

void kiv_browser_up_cb(kiv_widget *, void *) {
  size_t slash = current_directory.rfind('/');
  // "/a/b" goes up to "/a"; "/a", whose only slash is at position 0, goes up to "/", and so does
  // "/".
  std::string up = slash == 0 || slash == std::string::npos ? "/" : current_directory.substr(0, slash);
  kiv_browser_load(up.c_str());
}

void kiv_browser_slash_cb(kiv_widget *, void *) { kiv_browser_load("/"); }

void kiv_browser_original_cb(kiv_widget *, void *) {
  std::string start = start_directory;
  kiv_browser_load(start.c_str());
}

void kiv_browser_directories_cb(kiv_widget *widget, void *) {
  std::string name = picked(widget, shown_directories);
  // An empty list still has a line to click on; it names no directory.
  if (name.empty()) return;
  std::string path = current_directory;
  // At the root the name follows the slash directly, giving "/usr" rather than "//usr".
  if (path != "/") path += "/";
  path += name;
  kiv_browser_load(path.c_str());
}

void kiv_browser_files_cb(kiv_widget *widget, void *) {
  // Picking a file only fills the "file" input; a later Accept or Enter there ends the request.
  kiv_set_string(widget->panel, "file", picked(widget, shown_files).c_str());
}

// The input's callback runs when its text is entered, and then accepts whatever name it holds.
void kiv_browser_file_cb(kiv_widget *, void *) { kiv_browser_accept_cb(nullptr, nullptr); }

void kiv_browser_accept_cb(kiv_widget *, void *) {
  if (!pending || accepting || !browser) return;
  accepting = true;
  const char *name = kiv_get_string(browser, "file");
  // The name is taken as typed, relative to the directory being shown; a null text counts as
  // empty.
  result = kiv_browser_result(start_directory, current_directory, name ? name : "");
  finish_request(true);
  accepting = false;
}

void kiv_browser_cancel_cb(kiv_widget *, void *) {
  if (!browser) return;
  finish_request(false);
}
