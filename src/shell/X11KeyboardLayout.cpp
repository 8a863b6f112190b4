// The keyboard layout through XKB on the X display the application runs on. The X11 headers
// stay inside this file: their macros (Status, KeyPress, None, ...) clash with Qt's and our
// own names.

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include <memory>
#include <string>
#include <string_view>

#include "shell/KeyboardLayout.h"
#include "shell/ShellErrors.h"

// Last: X.h defines KeyPress, Status and friends as macros.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None

namespace shell {
namespace {

class X11KeyboardLayout final : public KeyboardLayout {
 public:
  // display belongs to Qt unless owned is set, in which case it is closed here.
  X11KeyboardLayout(Display* display, bool owned) : display_(display), owned_(owned) {}
  ~X11KeyboardLayout() override {
    if (owned_) XCloseDisplay(display_);
  }
  X11KeyboardLayout(const X11KeyboardLayout&) = delete;
  X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

  [[nodiscard]] word::Result<KeyboardGroup> Current() override {
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) {
      return word::Fail(kNoKeyboardLayouts, "Раскладки клавиатуры недоступны.");
    }
    return static_cast<KeyboardGroup>(state.group);
  }

  [[nodiscard]] word::Status SwitchToRussian() override {
    const std::optional<KeyboardGroup> russian = RussianGroup(RulesNames());
    if (!russian) return {};
    return Activate(*russian);
  }

  [[nodiscard]] word::Status Activate(KeyboardGroup group) override {
    if (group < 0 || group > 3 ||
        !XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned int>(group))) {
      return word::Fail(kKeyboardLayoutRefused, "Не удалось переключить раскладку клавиатуры.");
    }
    // The request must reach the server now: at shutdown the connection closes right after.
    XSync(display_, False);
    return {};
  }

 private:
  // The value of the root window's _XKB_RULES_NAMES, or "" when it is missing.
  std::string RulesNames() const {
    const Atom property = XInternAtom(display_, "_XKB_RULES_NAMES", True);
    if (property == 0L) return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int read =
        XGetWindowProperty(display_, DefaultRootWindow(display_), property, 0, 4096, False,
                           XA_STRING, &type, &format, &count, &remaining, &data);
    std::string value;
    if (read == Success && data != nullptr && format == 8) {
      value.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return value;
  }

  Display* display_;
  bool owned_;
};

bool HasXkb(Display* display) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  return XkbQueryExtension(display, &opcode, &event, &error, &major, &minor);
}

}  // namespace

std::unique_ptr<KeyboardLayout> CreateX11KeyboardLayout() {
  Display* display = nullptr;
  bool owned = false;
  if (auto* x11 =
          qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
    display = x11->display();
  }
  if (display == nullptr) {
    display = XOpenDisplay(nullptr);
    owned = true;
  }
  if (display == nullptr) return nullptr;
  if (!HasXkb(display)) {
    if (owned) XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11KeyboardLayout>(display, owned);
}

}  // namespace shell
