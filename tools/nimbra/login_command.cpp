#include "host.h"
namespace nimbra {
int LoginCommand(Host& host, const std::vector<std::string>&) { return host.Fail("login: not built yet"); }
}
