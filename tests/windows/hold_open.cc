// Plays a virus scanner that has a file open: opens FILE without delete
// sharing, starts COMMAND, and lets go of FILE MILLISECONDS after COMMAND has
// written its "rename: " line, that is, after COMMAND has begun to move it.
// COMMAND's output passes through; its exit status becomes this one's.
//
//   hold_open FILE MILLISECONDS COMMAND...
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Quotes one argument for CreateProcess's command line.
std::string quoted(const char* argument) {
  std::string out = "\"";
  for (const char* c = argument; *c != '\0'; ++c) {
    if (*c == '"') {
      out += '\\';
    }
    out += *c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fputs("usage: hold_open FILE MILLISECONDS COMMAND...\n", stderr);
    return 2;
  }
  HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "hold_open: cannot open %s\n", argv[1]);
    return 2;
  }
  // The command's bytes pass through unchanged, line ends included.
  _setmode(_fileno(stdout), _O_BINARY);
  const DWORD hold_ms = static_cast<DWORD>(atoi(argv[2]));

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  CreatePipe(&out_read, &out_write, &inherit, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

  std::string command = quoted(argv[3]);
  for (int i = 4; i < argc; ++i) {
    command += " " + quoted(argv[i]);
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    fprintf(stderr, "hold_open: cannot start %s\n", argv[3]);
    return 2;
  }
  CloseHandle(out_write);

  // Pass the output on; once the "rename: " line has come, the move is under
  // way, and the file is held a while longer.
  std::string seen;
  bool released = false;
  char chunk[512];
  DWORD read = 0;
  while (ReadFile(out_read, chunk, sizeof chunk, &read, nullptr) && read > 0) {
    fwrite(chunk, 1, read, stdout);
    fflush(stdout);
    seen.append(chunk, read);
    if (!released && seen.find("rename: ") != std::string::npos &&
        seen.find('\n', seen.find("rename: ")) != std::string::npos) {
      Sleep(hold_ms);
      CloseHandle(held);
      released = true;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  if (!released) {
    CloseHandle(held);
  }
  return static_cast<int>(status);
}
