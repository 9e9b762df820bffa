// tksheet: writes, reads back and checks Thornkeeper sheet files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/page_buffer.h"
#include "base/printable.h"
#include "reading/sheet_codec.h"

namespace {

const char kUsage[] =
    "Usage: tksheet encode SRC OUT   UTF-8 text to a sheet file\n"
    "       tksheet decode SHEET     a sheet file as UTF-8 text on standard output\n"
    "       tksheet check SHEET...   report every break of the writing rules\n"
    "Each command takes --help.\n";

const char kEncodeHelp[] =
    "Usage: tksheet encode SRC OUT\n"
    "Writes the sheet file OUT from the UTF-8 text SRC (LF or CR LF line ends; a\n"
    "form feed, U+000C, is a stored page break). Every character must be in code\n"
    "page 437; a character that is not, or that cannot be stored at its place in\n"
    "the line, is reported with its line and column and no OUT is written.\n";

const char kDecodeHelp[] =
    "Usage: tksheet decode SHEET\n"
    "Writes the sheet as UTF-8 text to standard output, page breaks as form feeds.\n";

const char kCheckHelp[] =
    "Usage: tksheet check SHEET...\n"
    "Reports every byte that breaks the writing rules, with its position from 1.\n"
    "Exit status: 0 when every file is sound, 1 when one is damaged or unreadable,\n"
    "2 for a usage error.\n";

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return !in.bad();
}

bool wantsHelp(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

int encode(const std::string& src, const std::string& out) {
  std::string text;
  if (!readFile(src, text)) {
    std::fprintf(stderr, "tksheet: cannot read %s: %s\n", src.c_str(), std::strerror(errno));
    return 1;
  }
  tk::EncodeResult result = tk::encodeSheet(text);
  if (result.error) {
    std::fprintf(stderr, "%s:%d:%d: %s\n", src.c_str(), result.error->line, result.error->column,
                 result.error->message.c_str());
    return 1;
  }
  // Written beside OUT and renamed, so OUT is never left half written.
  std::string temp = out + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(result.bytes.data(), static_cast<std::streamsize>(result.bytes.size()));
    file.close();
    if (!file) {
      std::fprintf(stderr, "tksheet: cannot write %s\n", temp.c_str());
      std::remove(temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "tksheet: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}

int decode(const std::string& path) {
  // A piece at a time, so a sheet of any size decodes in constant memory.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "tksheet: cannot read %s: %s\n", tk::printable(path).c_str(),
                 std::strerror(errno));
    return 1;
  }
  // 128 KiB pieces stay in the processor's cache between read and decode.
  constexpr std::size_t kPiece = 128 << 10;
  tk::PageBuffer piece(kPiece);
  std::string text(tk::SheetDecoder::maxTextSize(kPiece), '\0');
  tk::SheetDecoder decoder;
  int status = 0;
  while (true) {
    ssize_t got = ::read(fd, piece.data(), kPiece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "tksheet: cannot read %s: %s\n", tk::printable(path).c_str(),
                   std::strerror(errno));
      status = 1;
      break;
    }
    if (got == 0) break;
    std::size_t size =
        decoder.decode(std::string_view(piece.data(), static_cast<std::size_t>(got)), text.data());
    if (std::fwrite(text.data(), 1, size, stdout) != size) {
      status = 1;
      break;
    }
  }
  ::close(fd);
  if (std::fflush(stdout) != 0) status = 1;
  return status;
}

int check(int count, char** paths) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    std::string bytes;
    if (!readFile(paths[i], bytes)) {
      std::fprintf(stderr, "tksheet: cannot read %s: %s\n", tk::printable(paths[i]).c_str(),
                   std::strerror(errno));
      status = 1;
      continue;
    }
    auto faults = tk::checkSheet(bytes);
    for (const auto& fault : faults) {
      std::printf("%s: byte %llu: %s\n", tk::printable(paths[i]).c_str(),
                  static_cast<unsigned long long>(fault.position), fault.message.c_str());
    }
    if (!faults.empty()) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool help = wantsHelp(argc, argv);
  if (command == "encode") {
    if (help) return std::fputs(kEncodeHelp, stdout), 0;
    if (argc != 4) return std::fputs(kEncodeHelp, stderr), 2;
    return encode(argv[2], argv[3]);
  }
  if (command == "decode") {
    if (help) return std::fputs(kDecodeHelp, stdout), 0;
    if (argc != 3) return std::fputs(kDecodeHelp, stderr), 2;
    return decode(argv[2]);
  }
  if (command == "check") {
    if (help) return std::fputs(kCheckHelp, stdout), 0;
    if (argc < 3) return std::fputs(kCheckHelp, stderr), 2;
    return check(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "tksheet: unknown command '%s'\n%s", tk::printable(command).c_str(), kUsage);
  return 2;
}
