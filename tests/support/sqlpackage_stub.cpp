// A stand-in for SqlPackage in the bacpac export's tests. Beside it (the
// folder of argv[0]) a file "scenario" holds "mode" and "password" lines;
// it records its arguments ("argv") and the lines of the response file it
// was given ("response"), refuses to run when the password stands in its
// command line or environment, and plays the mode.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = std::filesystem::path(argv[0]).parent_path();
  std::map<std::string, std::string> scenario;
  std::istringstream lines(read_all((dir / "scenario").string()));
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) scenario[line.substr(0, eq)] = line.substr(eq + 1);
  const std::string mode = scenario["mode"];
  const std::string password = scenario["password"];

  if (argc == 2 && std::string(argv[1]) == "/Version") {
    if (mode == "version-fails") {
      for (int i = 1; i <= 7; ++i) std::fprintf(stderr, "error line %d\n", i);
      return 1;
    }
    std::puts(mode == "version-blank" ? "  " : "162.5.57.1");
    return 0;
  }
  std::ofstream record(dir / "argv");
  std::string target, response;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    record << a << "\n";
    if (a.rfind("/TargetFile:", 0) == 0) target = a.substr(12);
    if (a.rfind("@", 0) == 0) response = a.substr(1);
  }
  record.close();
  std::ofstream(dir / "response") << read_all(response);
  std::ofstream(dir / "response-path") << response;
  if (!password.empty() && (read_all("/proc/self/cmdline").find(password) != std::string::npos ||
                            read_all("/proc/self/environ").find(password) != std::string::npos)) {
    std::fputs("password leaked\n", stderr);
    return 9;
  }
  if (mode == "export") {
    std::ofstream(target, std::ios::binary) << "PK bacpac of the stub";
    std::puts("Exporting database");
    return 0;
  }
  if (mode == "empty") {
    std::ofstream(target, std::ios::binary).flush();
    return 0;
  }
  if (mode == "lines25") {
    for (int i = 1; i <= 25; ++i) std::printf("out %05d\n", i);  // 10 bytes each
    for (int i = 1; i <= 3; ++i) std::fprintf(stderr, "err %d\r\n", i);
    return 2;
  }
  if (mode == "password-twice") {
    std::fprintf(stderr, "Login failed: '%s' is not '%s'.\n", password.c_str(), password.c_str());
    return 1;
  }
  if (mode == "sleep") {
    std::ofstream(target, std::ios::binary) << "partial";
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  return 3;
}
