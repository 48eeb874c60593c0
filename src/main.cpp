// Process entry: the host starts the plug-in either for its metadata handshake or to run a command.
#include <cstdio>

int main(int, char**) {
  std::fputs("ovra: commands are not available yet\n", stderr);
  return 1;
}
