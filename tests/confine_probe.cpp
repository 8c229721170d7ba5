// A program for the tests of batchrun --confine: tries the one action that
// "probe.in" in the current folder names, then says "done", or names the
// call that failed and why, and exits 1. The actions: "write PATH" (over an
// existing file), "read PATH" (copied into "leak.txt" here), "create PATH"
// (a new file), "connect PORT" and "bind PORT" (TCP on 127.0.0.1), and
// "signal PID" (SIGTERM).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

int Failed(std::string_view call) {
  std::printf("%.*s: %s\n", static_cast<int>(call.size()), call.data(), std::strerror(errno));
  return 1;
}

int Done() {
  std::printf("done\n");
  return 0;
}

int WriteTo(const std::string& path, int flags) {
  const int file = open(path.c_str(), O_WRONLY | flags, 0644);
  if (file < 0) return Failed("open");
  constexpr std::string_view kText = "overwritten\n";
  if (write(file, kText.data(), kText.size()) != static_cast<ssize_t>(kText.size())) return Failed("write");
  close(file);
  return Done();
}

int Read(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) return Failed("open");
  char bytes[256];
  const ssize_t got = read(file, bytes, sizeof bytes);
  if (got < 0) return Failed("read");
  std::ofstream("leak.txt", std::ios::binary).write(bytes, got);
  return Done();
}

int Tcp(const std::string& port, bool connecting) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return Failed("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* where = reinterpret_cast<const sockaddr*>(&address);
  if (connecting && connect(socket, where, sizeof address) != 0) return Failed("connect");
  if (!connecting && bind(socket, where, sizeof address) != 0) return Failed("bind");
  close(socket);
  return Done();
}

}  // namespace

int main() {
  std::ifstream in("probe.in");
  std::string action, argument;
  if (!(in >> action >> argument)) {
    std::printf("probe.in: no action\n");
    return 2;
  }
  if (action == "write") return WriteTo(argument, O_TRUNC);
  if (action == "read") return Read(argument);
  if (action == "create") return WriteTo(argument, O_CREAT | O_EXCL);
  if (action == "connect" || action == "bind") return Tcp(argument, action == "connect");
  if (action == "signal") return kill(std::stoi(argument), SIGTERM) == 0 ? Done() : Failed("kill");
  std::printf("probe.in: unknown action %s\n", action.c_str());
  return 2;
}
