#pragma once
// Domain helpers shared by gating, participants, filing and tagging: the
// registrable domain of a host name and the consumer mailbox providers.
#include <string>
#include <string_view>

namespace parvix::pipelines {

// The public suffix of the host plus the one label before it, by the Public
// Suffix List; the host itself, unchanged, when the list yields none (the host
// is a public suffix itself or has no label before it). The host is taken as
// given: callers lower-case and trim it first.
std::string get_registrable_domain(std::string_view host);

// Whether the domain is exactly one of the built-in consumer (free-mail)
// mailbox domains; case-sensitive, no subdomains.
bool is_email_provider(std::string_view domain);

}  // namespace parvix::pipelines
