/*
 * Turns a plug-in's JSON metadata into the SDK's records and decides whether this host accepts the
 * plug-in. Decoding and checking are separate steps: decoding looks at JSON types alone, while
 * CheckMetadata judges names, versions, namespaces and commands. A Reader walks each JSON object,
 * and nested Readers share one error string, so reading carries on after a mismatch and the
 * decoder looks at the string once at the end. Records that were only decoded may still lack
 * namespaces or commands, so code that relies on them needs CheckMetadata first.
 */
#include "metadata.h"

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json.h"

namespace nimbra {
namespace {

using base::json::Value;
using sdk::plugin::Command;
using sdk::plugin::Flag;
using sdk::plugin::Namespace;
using sdk::plugin::PluginMetadata;
using sdk::plugin::VersionType;

// Reads the members of one JSON object into a record, remembering the first type mismatch.
// `where` is the path of the object in the document ("Commands[2]") for the error text.
class Reader {
 public:
  // Keeps references to the JSON object and to the caller's error string, so both must outlive the
  // Reader. A nested Reader is given the same string, which is how a mismatch deep in the document
  // reaches DecodeMetadataValue.
  Reader(const Value& object, std::string where, std::string& firstError)
      : object_(object), where_(std::move(where)), error_(firstError) {}

  // A missing member leaves `out` at the value it had. A JSON null is a mismatch here, unlike in
  // the list readers below.
  void Text(const char* name, std::string& out) {
    const Value* v = Member(name);
    if (!v) return;
    if (!v->is_string()) return Wrong(name, "a text");
    out = v->get<std::string>();
  }

  void Bool(const char* name, bool& out) {
    const Value* v = Member(name);
    if (!v) return;
    if (!v->is_boolean()) return Wrong(name, "true or false");
    out = v->get<bool>();
  }

  // Reads the parts through a nested Reader, so an error names the full path, such as
  // "Version.Major". Parts that are missing keep their defaults.
  void Version(const char* name, VersionType& out) {
    const Value* v = Member(name);
    if (!v) return;
    if (!v->is_object()) return Wrong(name, "an object of Major, Minor and Build");
    Reader r(*v, Path(name), error_);
    r.Int("Major", out.Major);
    r.Int("Minor", out.Minor);
    r.Int("Build", out.Build);
  }

  void Texts(const char* name, std::optional<std::vector<std::string>>& out) {
    const Value* v = Member(name);
    // An absent or null list leaves the optional unset, while [] sets it to an empty list. Code
    // that uses the records has to handle both.
    if (!v || v->is_null()) return;
    if (!v->is_array()) return Wrong(name, "a list of texts");
    out.emplace();
    for (const Value& item : *v) {
      // The items read so far stay in `out`; that does no harm, because the error makes the
      // decoder drop the whole record.
      if (!item.is_string()) return Wrong(name, "a list of texts");
      out->push_back(item.get<std::string>());
    }
  }

  // A list of records, each read by `read(reader, record)`.
  template <class T, class F>
  void List(const char* name, std::optional<std::vector<T>>& out, F read) {
    const Value* v = Member(name);
    if (!v || v->is_null()) return;
    if (!v->is_array()) return Wrong(name, "a list");
    out.emplace();
    for (size_t i = 0; i < v->size(); ++i) {
      const Value& item = (*v)[i];
      // Paths grow with the nesting: the first flag of the third command is
      // "Commands[2].Flags[0]".
      std::string path = base::Format("%s[%d]", Path(name), i);
      if (!item.is_object()) {
        if (error_.empty()) error_ = path + " is not an object";
        return;
      }
      Reader r(item, path, error_);
      // The record is created in place at the end of the list and filled through the reference,
      // which `read` must not keep, since the next emplace_back may move the records.
      read(r, out->emplace_back());
    }
  }

 private:
  // The pointer leads into the document, so it is valid only while the document lives. Null means
  // the member is absent, which differs from a member holding JSON null.
  const Value* Member(const char* name) const {
    auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }

  void Int(const char* name, int32_t& out) {
    const Value* v = Member(name);
    if (!v) return;
    if (!v->is_number_integer() || v->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
        v->get<int64_t>() > std::numeric_limits<int32_t>::max())
      return Wrong(name, "a 32-bit integer");
    out = static_cast<int32_t>(v->get<int64_t>());
  }

  // The top-level object has an empty `where_`, so its members appear without a leading dot:
  // "Name", but "Commands[2].Name" further down.
  std::string Path(const char* name) const { return where_.empty() ? name : where_ + "." + name; }

  // Only the first mismatch is kept; later ones, which may follow from it, do not overwrite it.
  void Wrong(const char* name, const char* expected) {
    if (error_.empty()) error_ = Path(name) + " is not " + expected;
  }

  const Value& object_;
  std::string where_;
  std::string& error_;
};

void ReadFlag(Reader& r, Flag& f) {
  r.Text("Name", f.Name);
  r.Text("Description", f.Description);
  r.Bool("HasValue", f.HasValue);
  r.Bool("Hidden", f.Hidden);
}

void ReadCommand(Reader& r, Command& c) {
  r.Text("Namespace", c.Namespace);
  r.Text("Name", c.Name);
  r.Text("Alias", c.Alias);
  r.Texts("Aliases", c.Aliases);
  r.Text("Description", c.Description);
  r.Text("Usage", c.Usage);
  r.List("Flags", c.Flags, ReadFlag);
  r.Bool("Hidden", c.Hidden);
}

void ReadNamespace(Reader& r, Namespace& n) {
  r.Text("ParentName", n.ParentName);
  r.Text("Name", n.Name);
  r.Texts("Aliases", n.Aliases);
  r.Text("Description", n.Description);
}

// The punctuation is refused in first place, so ".." cannot pass as a name and "-x" cannot pass
// for a command word, while "a-b" and "v1.2" can.
bool IsWordChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return !first && (c == '.' || c == '_' || c == '-');
}

// Letters, digits, ".", "_" and "-", starting with a letter or digit: safe as a directory name
// and as a command-line word.
bool IsWord(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (!IsWordChar(s[i], i == 0)) return false;
  return true;
}

// The comparison is exact, so case matters: "login" is reserved, "Login" is not.
bool IsReserved(std::string_view s) {
  for (std::string_view r : kReservedNames)
    if (s == r) return true;
  return false;
}

}  // namespace

bool IsPluginName(std::string_view name) { return IsWord(name) && name != "config.json"; }

int CompareVersions(const VersionType& a, const VersionType& b) {
  for (auto [x, y] : {std::pair{a.Major, b.Major}, {a.Minor, b.Minor}, {a.Build, b.Build}})
    if (x != y) return x < y ? -1 : 1;
  return 0;
}

base::Result<PluginMetadata> DecodeMetadata(std::string_view document) {
  Value doc = base::json::Parse(document);
  if (doc.is_discarded()) return base::Fail("the metadata document is not JSON");
  return DecodeMetadataValue(doc);
}

// Separate from DecodeMetadata because the plug-in record holds the document already parsed. All
// members are read before the error is looked at, and on a mismatch the half-filled record is
// dropped.
base::Result<PluginMetadata> DecodeMetadataValue(const Value& doc) {
  if (!doc.is_object()) return base::Fail("the metadata document is not a JSON object");
  PluginMetadata m;
  std::string error;
  Reader r(doc, "", error);
  r.Text("Name", m.Name);
  r.Texts("Aliases", m.Aliases);
  r.Version("Version", m.Version);
  r.Version("MinCliVersion", m.MinCliVersion);
  r.List("Namespaces", m.Namespaces, ReadNamespace);
  r.List("Commands", m.Commands, ReadCommand);
  r.Version("SDKVersion", m.SDKVersion);
  if (!error.empty()) return base::Fail("metadata document: " + error);
  return m;
}

base::Result<> CheckMetadata(const PluginMetadata& m) {
  // The name is checked first because the later messages quote it.
  if (m.Name.empty()) return base::Fail("the plug-in gives no name");
  if (!IsPluginName(m.Name))
    return base::Fail(base::Format("plug-in name %q is not usable as a directory name", m.Name));
  const std::string who = "plug-in " + m.Name;

  // A version equal to the default is what remains when the document has no SDKVersion.
  if (m.SDKVersion == VersionType{}) return base::Fail(who + " does not say which SDK it is built on");
  if (CompareVersions(m.SDKVersion, sdk::plugin::SdkVersion) > 0)
    return base::Fail(base::Format("%s is built on SDK %s; this host supports SDK %s at most", who,
                                   m.SDKVersion.String(), sdk::plugin::SdkVersion.String()));
  // With a host at 0.2.0, a plug-in asking for 0.2.0 passes and one asking for 0.3.0 is refused.
  if (CompareVersions(m.MinCliVersion, kHostVersion) > 0)
    return base::Fail(base::Format("%s needs nimbra %s or later; this is nimbra %s", who, m.MinCliVersion.String(),
                                   kHostVersion.String()));

  // From here on front() has an element, and installing code relies on that after this check has
  // passed.
  if (!m.Namespaces || m.Namespaces->size() != 1) return base::Fail(who + " must define exactly one namespace");
  const Namespace& ns = m.Namespaces->front();
  if (!ns.ParentName.empty())
    return base::Fail(base::Format("%s: namespace %q is nested in %q; only top-level namespaces are supported", who,
                                   ns.Name, ns.ParentName));
  for (const std::string& word : ns.NameAndAliases()) {
    if (!IsWord(word)) return base::Fail(base::Format("%s: namespace name %q is not a command word", who, word));
    if (IsReserved(word)) return base::Fail(base::Format("%s: namespace name %q is a nimbra command", who, word));
  }

  if (!m.Commands || m.Commands->empty()) return base::Fail(who + " offers no commands");
  // Names and aliases of all the commands share one set, so an alias "ls" of one command clashes
  // with another command named "ls".
  std::set<std::string> seen;
  for (const Command& c : *m.Commands) {
    if (c.Name.empty()) return base::Fail(who + " has a command without a name");
    // The command must give the namespace's primary name; one of its aliases is refused.
    if (c.Namespace != ns.Name)
      return base::Fail(
          base::Format("%s: command %q is in namespace %q, not in %q", who, c.Name, c.Namespace, ns.Name));
    for (const std::string& word : c.NameAndAliases()) {
      if (!seen.insert(word).second)
        return base::Fail(base::Format("%s: the command name or alias %q is used twice", who, word));
    }
  }
  return {};
}

}  // namespace nimbra
