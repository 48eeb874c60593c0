// Which name services the C library consults (POSIX builds only).
//
// A statically linked program must never load a host's name-service modules (mdns4_minimal,
// resolve, myhostname, systemd, sss...): each would bring the host's shared C library into the
// static process. So host names are looked up in /etc/hosts and DNS only, and users and groups in
// /etc/passwd and /etc/group only, whatever /etc/nsswitch.conf names.
#pragma once

namespace base::platform {

// Restricts the lookups as above for the rest of the process. Idempotent and thread-safe; call
// it before the first host-name or user lookup.
void UseBuiltInNameServices();

}  // namespace base::platform
