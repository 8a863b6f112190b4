/*
 * Starts child processes and drives a private X server through Xlib, acting as the user of the
 * program under test. A session launches Xvfb, learns its display number through a pipe and keeps
 * one Xlib connection open until the session is destroyed. Key presses go in through the XTest
 * extension, while layouts and screenshots are left to command-line tools run as further child
 * processes. X gives no signal that a program has finished reacting, so the waiting methods poll
 * until a condition holds or a deadline passes. SetLayouts has to come before typing, because the
 * typing code expects the US and Russian layouts in their fixed groups.
 */
#include "XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>

// Last: the X11 headers define macros (Status, None, KeyPress...).
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace e2e {
namespace {

using namespace std::chrono_literals;

::Display* Dpy(void* display) { return static_cast<::Display*>(display); }

// Windows come and go between two calls: a popup that closes after XQueryTree listed it makes
// the next call on it fail. Xlib's default handler ends the process on such an error; here
// the call just fails and its caller takes the window as gone.
int IgnoreXErrors(::Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

// Copies the inherited environment without the overridden names and then appends the overrides, so
// an overridden name is not left in twice. With DISPLAY=:0 inherited and DISPLAY=:99 given, the
// child sees only DISPLAY=:99. An empty map passes the environment on unchanged.
std::vector<std::string> Environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!overrides.contains(name)) result.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) result.push_back(name + "=" + value);
  return result;
}

// The pointers lead into the strings of texts, which must stay alive and unmodified while the
// result is in use. The closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Prefers WM_NAME and falls back to _NET_WM_NAME; a window with neither, or one already gone,
// gives an empty string.
std::string WindowName(::Display* display, Window window) {
  char* name = nullptr;
  std::string result;
  if (XFetchName(display, window, &name) && name != nullptr) result = name;
  if (name != nullptr) XFree(name);
  if (!result.empty()) return result;
  // Qt writes the UTF-8 _NET_WM_NAME; WM_NAME may be left empty for non-Latin titles.
  XTextProperty property{};
  if (XGetTextProperty(display, window, &property, XInternAtom(display, "_NET_WM_NAME", False)) &&
      property.value != nullptr) {
    result.assign(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
  }
  return result;
}

// Looks only at direct children of the root window. XQueryTree lists them from the bottom of the
// stack to the top, so of several windows with one title the lowest comes first.
std::vector<Window> MappedTopLevels(::Display* display, const std::string& title) {
  std::vector<Window> found;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return found;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // A child that closed since the listing makes this call return 0 and is skipped.
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && WindowName(display, children[i]) == title) {
      found.push_back(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

constexpr int kLatinGroup = XSession::kLatinGroup;
constexpr int kRussianGroup = XSession::kRussianGroup;

// A physical key (named by its keysym in the US layout), Shift, and the layout it types in.
struct PhysicalKey {
  std::string keysym;
  bool shift = false;
  std::optional<int> group;  // nullopt: the same character in both layouts
};

// The key a user presses for one character: Cyrillic letters on the ЙЦУКЕН layout, Latin
// letters and path punctuation on the US one, digits, space and minus in either.
std::optional<PhysicalKey> KeyFor(char32_t character) {
  static const std::map<char32_t, std::string> kCyrillic = {
      {U'й', "q"},    {U'ц', "w"},         {U'у', "e"},           {U'к', "r"},
      {U'е', "t"},    {U'н', "y"},         {U'г', "u"},           {U'ш', "i"},
      {U'щ', "o"},    {U'з', "p"},         {U'х', "bracketleft"}, {U'ъ', "bracketright"},
      {U'ф', "a"},    {U'ы', "s"},         {U'в', "d"},           {U'а', "f"},
      {U'п', "g"},    {U'р', "h"},         {U'о', "j"},           {U'л', "k"},
      {U'д', "l"},    {U'ж', "semicolon"}, {U'э', "apostrophe"},  {U'я', "z"},
      {U'ч', "x"},    {U'с', "c"},         {U'м', "v"},           {U'и', "b"},
      {U'т', "n"},    {U'ь', "m"},         {U'б', "comma"},       {U'ю', "period"},
      {U'ё', "grave"}};
  static const std::map<char32_t, PhysicalKey> kLatinPunctuation = {
      {U'/', {"slash", false, kLatinGroup}},
      {U'.', {"period", false, kLatinGroup}},
      {U'_', {"minus", true, kLatinGroup}},
      {U'-', {"minus", false, std::nullopt}},
      {U' ', {"space", false, std::nullopt}}};
  if (auto found = kCyrillic.find(character); found != kCyrillic.end()) {
    return PhysicalKey{found->second, false, kRussianGroup};
  }
  if (character == U'Ё') return PhysicalKey{"grave", true, kRussianGroup};
  // Capitals А to Я lie 0x20 below their small letters: П is U+041F, plus 0x20 gives U+043F, п,
  // hence the key "g" with Shift. Ё (U+0401) lies outside that range and is handled above.
  if (character >= U'А' && character <= U'Я') {
    if (auto found = kCyrillic.find(character + 0x20); found != kCyrillic.end()) {
      return PhysicalKey{found->second, true, kRussianGroup};
    }
  }
  if (auto found = kLatinPunctuation.find(character); found != kLatinPunctuation.end()) {
    return found->second;
  }
  if (character >= U'a' && character <= U'z') {
    return PhysicalKey{std::string(1, static_cast<char>(character)), false, kLatinGroup};
  }
  if (character >= U'A' && character <= U'Z') {
    return PhysicalKey{std::string(1, static_cast<char>(character - U'A' + U'a')), true,
                       kLatinGroup};
  }
  if (character >= U'0' && character <= U'9') {
    return PhysicalKey{std::string(1, static_cast<char>(character)), false, std::nullopt};
  }
  return std::nullopt;
}

// The first byte alone decides how many bytes are read, so the input must be complete, well-formed
// UTF-8.
std::u32string Utf32(std::string_view utf8) {
  std::u32string result;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. П is D0 9F: 0xD0 & 0x1F is 0x10, and 0x10 shifted by 6 with 0x1F added gives
    // 0x41F.
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    result.push_back(code);
    i += static_cast<std::size_t>(length);
  }
  return result;
}

}  // namespace

// Returns nullptr only when fork fails. A program that cannot be executed still yields a Process,
// which then exits with 127. The argument and environment lists are built before the fork, so the
// child has nothing left to allocate before exec.
std::unique_ptr<Process> Process::Start(const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment) {
  std::vector<std::string> argv_texts = arguments;
  std::vector<std::string> env_texts = Environment(environment);
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(env_texts);
  // Taken before the fork so that the child can tell whether its parent died before the death
  // signal was set up; that signal would not come for an earlier death.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // The child dies with the test: a test process that ends abruptly (an assertion in a
    // library, a crash) leaves no X server or program behind holding ctest's output pipe.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return std::unique_ptr<Process>(new Process(pid));
}

// A reaped process id may already belong to another process, so the kill happens only while the
// child is unreaped. The wait afterwards leaves no zombie.
Process::~Process() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
}

// Returns the exit code, or nullopt both on timeout and when a signal ended the process. After a
// timeout the child runs on and can be waited for again; after an exit, later calls answer at once
// from the stored status.
std::optional<int> Process::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reaped_) {
    const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return std::nullopt;
}

void Process::Terminate() {
  if (!reaped_) ::kill(pid_, SIGTERM);
}

// Gives -1 when the program does not start, is ended by a signal or takes over 60 seconds; in that
// last case the Process destructor kills it on return.
int Run(const std::vector<std::string>& arguments) {
  auto process = Process::Start(arguments, {});
  if (!process) return -1;
  return process->WaitForExit(60s).value_or(-1);
}

std::unique_ptr<XSession> XSession::Start() {
  int pipe_ends[2] = {-1, -1};
  if (::pipe(pipe_ends) != 0) return nullptr;
  ::fcntl(pipe_ends[0], F_SETFD, FD_CLOEXEC);
  // From here the session owns whatever has been started, so each early return below also shuts
  // the server down.
  std::unique_ptr<XSession> session(new XSession());
  // Xvfb chooses a free display number and writes it to the pipe's write end, which it inherits.
  // The window tests compute the centred position from 1280x1024, so the screen size must change
  // together with them.
  session->server_ =
      Process::Start({"Xvfb", "-displayfd", std::to_string(pipe_ends[1]), "-noreset", "-nolisten",
                      "tcp", "-screen", "0", "1280x1024x24", "-dpi", "96"},
                     {});
  ::close(pipe_ends[1]);
  std::string number;
  pollfd wait_for{pipe_ends[0], POLLIN, 0};
  // Reads up to the newline, so "99\n" becomes display ":99". If Xvfb dies early, the read meets
  // end of file, which is possible only because this process has closed its own write end. The 10
  // seconds apply to each byte.
  while (session->server_ && ::poll(&wait_for, 1, 10000) > 0) {
    char c = 0;
    if (::read(pipe_ends[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(pipe_ends[0]);
  if (!session->server_ || number.empty()) return nullptr;
  session->display_name_ = ":" + number;
  // The handler holds for the whole process, not for one display.
  XSetErrorHandler(IgnoreXErrors);
  session->display_ = XOpenDisplay(session->display_name_.c_str());
  if (session->display_ == nullptr) return nullptr;
  return session;
}

// The connection closes while the server still runs; Xlib ends the process when it finds a
// connection broken. A server that outlasts the 5 seconds is killed by the Process destructor.
XSession::~XSession() {
  if (display_ != nullptr) XCloseDisplay(Dpy(display_));
  if (server_) {
    server_->Terminate();
    (void)server_->WaitForExit(5s);
  }
}

void XSession::Sync() const { XSync(Dpy(display_), False); }

bool XSession::SetLayouts(const std::string& layouts) {
  return Run({"setxkbmap", "-display", display_name_, "-layout", layouts}) == 0;
}

// Returns -1 on failure, which matches no real group, so WaitForGroup simply keeps polling.
int XSession::Group() const {
  XkbStateRec state{};
  Sync();
  if (XkbGetState(Dpy(display_), XkbUseCoreKbd, &state) != Success) return -1;
  return state.group;
}

bool XSession::WaitForGroup(int group, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Group() != group) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// XkbLockGroup only queues the request; after the Sync the server has applied it, and a program
// started next finds this group active.
void XSession::LockGroup(int group) {
  XkbLockGroup(Dpy(display_), XkbUseCoreKbd, static_cast<unsigned int>(group));
  Sync();
}

// other_than skips a known window, for instance the main window when a message box with the same
// title is expected. A timeout of zero returns nullopt without looking.
std::optional<WindowId> XSession::WaitForWindow(const std::string& title,
                                                std::chrono::milliseconds timeout,
                                                std::optional<WindowId> other_than) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (Window found : MappedTopLevels(Dpy(display_), title)) {
      if (!other_than || found != *other_than) return found;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

bool XSession::HasWindow(const std::string& title) const {
  return !MappedTopLevels(Dpy(display_), title).empty();
}

// An unmapped window counts as gone, just like a destroyed one, for which the attribute call
// fails.
bool XSession::WaitUntilGone(WindowId window, std::chrono::milliseconds timeout) const {
  ::Display* display = Dpy(display_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// The focus may sit on a descendant of the window, so a match anywhere on the way up to the root
// counts. For a window that does not exist nothing matches, and the result is false after the
// timeout.
bool XSession::WaitForFocus(WindowId window, std::chrono::milliseconds timeout) const {
  ::Display* display = Dpy(display_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    Window focus = 0;
    int revert_to = 0;
    XGetInputFocus(display, &focus, &revert_to);
    // Climbs from the focused window to the root, looking for window on the way.
    while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(display)) {
      if (focus == window) return true;
      Window root = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      // The focused window can vanish during the climb; the next round then asks for the focus
      // afresh.
      if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
      if (children != nullptr) XFree(children);
      focus = parent;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// Position is translated to root coordinates because the attributes give it relative to the
// parent. The variables start at zero, so a window that is gone yields an all-zero geometry.
WindowGeometry XSession::Geometry(WindowId window) const {
  XWindowAttributes attributes{};
  XGetWindowAttributes(Dpy(display_), window, &attributes);
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(Dpy(display_), window, DefaultRootWindow(Dpy(display_)), 0, 0, &x, &y,
                        &child);
  return {x, y, attributes.width, attributes.height};
}

// Names a physical key by its US keysym; the active group decides what it types, so "c" gives с in
// the Russian layout. The modifier goes down before the key and up after it.
void XSession::PressKey(const std::string& keysym_name, Hold hold) {
  ::Display* display = Dpy(display_);
  const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(keysym_name.c_str()));
  const KeyCode held = hold == Hold::kNothing
                           ? KeyCode{0}
                           : XKeysymToKeycode(display, hold == Hold::kAlt ? XK_Alt_L : XK_Shift_L);
  if (held != 0) XTestFakeKeyEvent(display, held, True, 0);
  XTestFakeKeyEvent(display, key, True, 0);
  XTestFakeKeyEvent(display, key, False, 0);
  if (held != 0) XTestFakeKeyEvent(display, held, False, 0);
  Sync();
  // The Sync proves only that the server has handled the events; the pause gives the program time
  // to react.
  std::this_thread::sleep_for(30ms);
}

// Sends the message a window manager sends for its close box, so the program closes by its own
// handling instead of being killed.
void XSession::CloseByCloseBox(WindowId window) {
  ::Display* display = Dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  Sync();
}

bool XSession::Screenshot(WindowId window, const std::string& png_path) const {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  return Run({"import", "-display", display_name_, "-window", id, png_path}) == 0;
}

// Raw pixel bytes, meant only for comparing. Empty when the window is gone or its image cannot be
// read, for instance while it is unmapped.
std::string XSession::Picture(WindowId window) const {
  ::Display* display = Dpy(display_);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return {};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  // The copy must be made before XDestroyImage, which frees the pixel data. bytes_per_line
  // includes any padding at the end of a row.
  std::string bytes(image->data, static_cast<std::size_t>(image->bytes_per_line) *
                                     static_cast<std::size_t>(image->height));
  XDestroyImage(image);
  return bytes;
}

// Needs three equal pictures in a row, so success takes at least 100 ms. If the second picture
// differs from the first, the count restarts and the fourth, at about 150 ms, is the earliest to
// succeed. Empty pictures reset the count, so a closed window never passes as still.
bool XSession::WaitUntilStill(WindowId window, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string last = Picture(window);
  int unchanged = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string picture = Picture(window);
    unchanged = !picture.empty() && picture == last ? unchanged + 1 : 0;
    if (unchanged == 2) return true;
    last = std::move(picture);
  }
  return false;
}

// Returns the first character without a key, with those before it already typed, or nullopt when
// all were typed. The last layout used stays active: "Петров.docx" switches to Russian for the
// name, to Latin at the dot, and ends in Latin.
std::optional<char32_t> XSession::Type(std::string_view utf8) {
  for (char32_t character : Utf32(utf8)) {
    const std::optional<PhysicalKey> key = KeyFor(character);
    if (!key) return character;
    // The group is asked from the server each time because the program under test switches layouts
    // too. Digits, space and minus carry no group and cause no switch.
    if (key->group && Group() != *key->group) LockGroup(*key->group);
    PressKey(key->keysym, key->shift ? Hold::kShift : Hold::kNothing);
  }
  return std::nullopt;
}

}  // namespace e2e
