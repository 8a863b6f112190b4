/*
 * Puts std::cout on a buffer that writes to descriptor 1 and keeps the errno of the first failure.
 * Once a write fails, later text is dropped and the stream turns bad, which is how the printing
 * code notices. OutputError and OutputStopReason read the kept errno while work is still going on;
 * FinishStandardOutput flushes, closes the descriptor and turns a failure into the exit code. The
 * setup has to run before the first print, and the finish after the last.
 */
#include "cli/StandardOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace cli {
namespace {

// A buffer over a file descriptor that remembers the errno of its first failed write and
// discards everything after it.
class CheckedBuffer final : public std::streambuf {
 public:
  explicit CheckedBuffer(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ~CheckedBuffer() override = default;
  CheckedBuffer(const CheckedBuffer&) = delete;
  CheckedBuffer& operator=(const CheckedBuffer&) = delete;

  int error() const { return error_; }
  void Fail(int error) {
    // Later errors are ignored, since the first one holds the real cause.
    if (error_ == 0) error_ = error;
  }

  // Flushes and closes the descriptor; the errno of the first failure, or 0.
  int Close() {
    (void)FlushBuffer();
    // An interrupted close is not counted as a failure: on Linux the descriptor is already
    // released by then.
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) Fail(errno);
    // Keeps a second Close from closing a descriptor that has since been given the same number.
    fd_ = -1;
    return error_;
  }

 protected:
  // Called when the buffer is full. The flush empties it, so there is room for c; an eof argument
  // asks for the flush alone. Returning eof after a failure is what sets the stream's bad bit.
  int_type overflow(int_type c) override {
    if (!FlushBuffer()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return FlushBuffer() ? 0 : -1; }

 private:
  bool FlushBuffer() {
    const char* at = pbase();
    const char* const end = pptr();
    // A short write goes on from where it stopped: if 100 of 300 bytes were taken, the next call
    // sends the other 200.
    while (error_ == 0 && at < end) {
      const ssize_t written = ::write(fd_, at, static_cast<std::size_t>(end - at));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // A write of 0 bytes sets no errno and could repeat forever, so it is counted as an I/O
        // error.
        Fail(written < 0 ? errno : EIO);
        break;
      }
      at += written;
    }
    // Done after a failure as well: the unwritten text is discarded and the buffer stays usable.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
  }

  int fd_;
  int error_ = 0;
  std::array<char, 16384> buffer_{};
};

// Never destroyed: std::cout may still flush into it while the program's statics go away.
CheckedBuffer& StandardOutputBuffer() {
  static CheckedBuffer* const buffer = new CheckedBuffer(STDOUT_FILENO);
  return *buffer;
}

}  // namespace

void UseCheckedStandardOutput() {
  bool output_was_closed = false;
  // The rising order matters: with 0 and 1 both closed, 0 must be filled first, or the open meant
  // for 1 would get 0.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number: this one.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
    if (fd == STDOUT_FILENO) output_was_closed = true;
  }
  CheckedBuffer& buffer = StandardOutputBuffer();
  // Without this, output would vanish into /dev/null and look like a success.
  if (output_was_closed) buffer.Fail(EBADF);
  std::cout.rdbuf(&buffer);
}

int FinishStandardOutput(int exit_code, std::ostream& err) {
  std::cout.flush();
  // If std::cout is on another buffer, there is no kept error to read and descriptor 1 is not
  // closed here.
  if (std::cout.rdbuf() != &StandardOutputBuffer()) return exit_code;
  const int error = StandardOutputBuffer().Close();
  if (error == 0) return exit_code;
  err << "titlepage-cli: стандартный вывод не записан: " << SystemErrorText(error) << "\n"
      << std::flush;
  return exit_code == 0 ? 1 : exit_code;
}

int OutputError(const std::ostream& out) {
  // The cast gives null for other kinds of stream, such as a string stream, and these report no
  // error.
  if (const auto* buffer = dynamic_cast<const CheckedBuffer*>(out.rdbuf())) return buffer->error();
  return 0;
}

std::string SystemErrorText(int error) {
  std::string text;
  switch (error) {
    case ENOSPC:
      text = "на диске нет места";
      break;
    case EDQUOT:
      text = "превышена квота диска";
      break;
    case EIO:
      text = "ошибка ввода-вывода";
      break;
    case EPIPE:
      text = "читатель вывода закрыл его";
      break;
    case EBADF:
      text = "вывод закрыт";
      break;
    case EFBIG:
      text = "файл превысил допустимый размер";
      break;
    case EROFS:
      text = "файловая система только для чтения";
      break;
    case EACCES:
    case EPERM:
      text = "нет права записи";
      break;
    default:
      text = std::strerror(error);
      break;
  }
  // This glibc call returns null for a number it does not know, and the number is then printed
  // instead.
  const char* name = ::strerrorname_np(error);  // "ENOSPC"
  return text + " (" + (name != nullptr ? std::string(name) : "код " + std::to_string(error)) + ")";
}

std::string OutputStopReason(const std::ostream& out) {
  const int error = OutputError(out);
  // An error of 0 is worded like a reader that went away, because there is no system reason to
  // name.
  if (error == 0 || error == EPIPE) return "Стандартный вывод закрыт";
  return "Стандартный вывод не записан: " + SystemErrorText(error);
}

}  // namespace cli
