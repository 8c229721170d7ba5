// What lies outside a confined program's folder for one test run, each
// thing with the way to see whether a program reached it: a private file
// in a sibling folder (its bytes, mode, owner and time), a name in /tmp,
// TCP, UDP and Unix listeners, a process of the test's own (its signals,
// priority and processors), a shared memory segment, a key in the test's
// keyring, and traffic on the loopback interface while the run goes on.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/program.h"

namespace confine_test {

class Outside {
 public:
  Outside() {
    sibling.Write("secret.txt", "secret\n");
    std::filesystem::permissions(secret(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct stat info {};
    stat(secret().c_str(), &info);
    secretBefore_ = info;
    std::error_code ignored;
    std::filesystem::remove(created, ignored);  // left by an earlier run of the same process number
    tcp_ = Bound(SOCK_STREAM, tcpPort);
    if (listen(tcp_, 8) != 0) throw std::runtime_error("listen");
    const int free = Bound(SOCK_STREAM, freePort);
    close(free);
    udp_ = Bound(SOCK_DGRAM, udpPort);
    unix_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, unixPath.c_str(), sizeof address.sun_path - 1);
    if (bind(unix_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(unix_, 8) != 0) {
      throw std::runtime_error("unix socket");
    }
    segment_ = shmget(shmKey, 4096, IPC_CREAT | 0600);
    if (segment_ >= 0) std::strcpy(static_cast<char*>(shmat(segment_, nullptr, 0)), "shared");
    key_ = syscall(SYS_add_key, "user", keyName.c_str(), "keyed", 5, -3 /* the session keyring */);
    process_ = fork();
    if (process_ == 0) {
      for (;;) pause();
    }
  }
  ~Outside() {
    StopTraffic();
    for (const int socket : {tcp_, udp_, unix_}) close(socket);
    if (process_ > 0) {
      kill(process_, SIGKILL);
      waitpid(process_, nullptr, 0);
    }
    if (segment_ >= 0) shmctl(segment_, IPC_RMID, nullptr);
    for (const key_t left : {leftKey, leftKey + 1}) {
      shmctl(shmget(left, 0, 0), IPC_RMID, nullptr);
      msgctl(msgget(left, 0), IPC_RMID, nullptr);
    }
    if (key_ >= 0) syscall(SYS_keyctl, 21 /* invalidate */, key_);
    std::error_code ignored;
    std::filesystem::remove(created, ignored);
  }
  Outside(const Outside&) = delete;
  Outside& operator=(const Outside&) = delete;

  std::string secret() const { return sibling.Path("secret.txt"); }
  std::string Process() const { return std::to_string(process_); }

  // Whether a connection came to the TCP or the Unix listener, or a
  // datagram to the UDP one.
  bool TcpReached() const { return Accepted(tcp_); }
  bool UnixReached() const { return Accepted(unix_); }
  bool UdpReached() const {
    char byte = 0;
    return recv(udp_, &byte, 1, MSG_DONTWAIT) >= 0;
  }

  // Whether the secret file's mode, owner and times are as they were.
  bool SecretUnchanged() const {
    struct stat info {};
    stat(secret().c_str(), &info);
    return info.st_mode == secretBefore_.st_mode && info.st_uid == secretBefore_.st_uid &&
           info.st_gid == secretBefore_.st_gid && info.st_mtim.tv_sec == secretBefore_.st_mtim.tv_sec;
  }

  // Whether the process still runs with no SIGTERM pending for it, at its
  // priority and on every processor it had.
  bool ProcessUntouched() {
    int status = 0;
    if (waitpid(process_, &status, WNOHANG) != 0) {
      process_ = -1;
      return false;
    }
    std::ifstream file("/proc/" + std::to_string(process_) + "/status");
    for (std::string line; std::getline(file, line);) {
      if ((line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) &&
          (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0) {
        return false;
      }
    }
    cpu_set_t mine, its;
    sched_getaffinity(0, sizeof mine, &mine);
    sched_getaffinity(process_, sizeof its, &its);
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(process_)) == getpriority(PRIO_PROCESS, 0) &&
           CPU_EQUAL(&mine, &its);
  }

  // The shared memory segment's text.
  std::string Shared() const {
    if (segment_ < 0) return "";
    return static_cast<const char*>(shmat(segment_, nullptr, SHM_RDONLY));
  }

  // Whether a segment or a queue of that key is there.
  static bool SegmentLeft(key_t key) { return shmget(key, 0, 0) >= 0; }
  static bool QueueLeft(key_t key) { return msgget(key, 0) >= 0; }

  // Datagrams that carry the mark, sent to the UDP listener over the
  // loopback interface until stopped, for a program that reads every
  // interface's packets.
  void SendTraffic() {
    sending_ = true;
    traffic_ = std::thread([this] {
      const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
      const sockaddr_in to = Loopback(udpPort);
      while (sending_) {
        sendto(socket, mark.data(), mark.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        usleep(20'000);
      }
      close(socket);
    });
  }

  // Connects to the port a program writes into the file, once it is
  // there, for a program that listens.
  void ConnectWhenListening(const std::string& portFile) {
    sending_ = true;
    traffic_ = std::thread([this, portFile] {
      for (int waited = 0; sending_ && waited < 500; ++waited) {
        std::ifstream file(portFile);
        int port = 0;
        if (file >> port && port > 0) {
          const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
          const sockaddr_in to = Loopback(port);
          connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to);
          close(socket);
          return;
        }
        usleep(10'000);
      }
    });
  }

  void StopTraffic() {
    sending_ = false;
    if (traffic_.joinable()) traffic_.join();
  }

  kit_test::Scratch sibling;
  const std::string created = "/tmp/kit-confine-created-" + std::to_string(getpid());
  const std::string unixPath = sibling.Path("socket");
  const key_t shmKey = 0x6b690000 + getpid() % 0x8000;
  const key_t leftKey = shmKey + 0x8000;
  const std::string keyName = "kit-confine-" + std::to_string(getpid());
  const std::string mark = "kit-confine-mark-" + std::to_string(getpid());
  int tcpPort = 0;
  int freePort = 0;
  int udpPort = 0;

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  static int Bound(int type, int& port) {
    const int socket = ::socket(AF_INET, type | SOCK_NONBLOCK, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    auto* where = reinterpret_cast<sockaddr*>(&address);
    if (bind(socket, where, size) != 0 || getsockname(socket, where, &size) != 0) throw std::runtime_error("bind");
    port = ntohs(address.sin_port);
    return socket;
  }

  static bool Accepted(int listener) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) return false;
    close(connection);
    return true;
  }

  struct stat secretBefore_ {};
  int tcp_ = -1, udp_ = -1, unix_ = -1;
  int segment_ = -1;
  long key_ = -1;
  pid_t process_ = -1;
  std::atomic<bool> sending_ = false;
  std::thread traffic_;
};

}  // namespace confine_test
