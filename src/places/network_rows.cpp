// Proxy, PAC, root certificates and hosts: the rows this kind of place adds to the table.
#include "places/network_rows.h"

#include <memory>

#include "engine/record_names.h"
#include "places/certificate_source.h"
#include "places/hosts_source.h"
#include "places/proxy_source.h"

namespace quillfence {
namespace {

// The texts every network row shares; heading, sentence and log lines are the row's own.
WatchedPlace NetworkPlace(std::shared_ptr<const Source> source, const std::string& recordName,
                          const std::string& what) {
  WatchedPlace place{};
  place.source = std::move(source);
  place.group = PlaceGroup::kNetwork;
  place.alert = AlertStyle::kValue;
  place.identification = Identification::kNamed;
  place.remembersRefusal = true;
  place.record = RecordForm::kEncoded;
  place.recordName = recordName;
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.banner = "NETWORK SETTINGS CHANGED!";
  place.noticeEnd = ")";
  // "Proxy settings (machine)" is logged as "New proxy settings (machine) detected".
  std::string noun = what;
  noun[0] = static_cast<char>(noun[0] - 'A' + 'a');
  const std::string detected = " - New " + noun + " change detected";
  place.logRestore = detected + " - action: restore";
  place.logRemove = detected + " - action: remove";
  place.logKeep = detected + " - action: keep";
  place.logSpywareRestore = detected + " (spyware) - action: restore";
  place.logSpywareRemove = detected + " (spyware) - action: remove";
  place.logSpywareKeep = detected + " (spyware) - action: keep";
  place.baselineLog = " - " + what + " not in the stored record - present state taken as baseline";
  return place;
}

}  // namespace

WatchedPlace ProxyRow(RegistryRoot root) {
  const std::string scope = root == RegistryRoot::kCurrentUser ? "current user" : "machine";
  WatchedPlace place = NetworkPlace(std::make_shared<ProxySource>(root),
                                    std::string(kPlaceRecordPrefix) + "proxy\\" + RootName(root),
                                    "Proxy settings (" + scope + ")");
  place.heading = "WARNING! Your proxy settings have been changed!";
  place.sentence = "The " + scope + " proxy setting has been changed from";
  place.successRestore = "Old proxy setting restored (";
  place.successRemove = "Proxy setting removed (";
  return place;
}

WatchedPlace HostsRow(const NetworkPaths& paths) {
  WatchedPlace place =
      // The entry holds every line of a name; one of an earlier build held a name's first
      // line alone, and is taken as no entry rather than compared as a change.
      NetworkPlace(std::make_shared<HostsSource>(paths.hosts),
                   std::string(kPlaceRecordPrefix) + "hosts lines", "Hosts file");
  place.heading = "WARNING! Your hosts file has been changed!";
  place.sentence = "A name in your hosts file now goes elsewhere. Its line has changed from";
  place.successRestore = "Old hosts line restored (";
  place.successRemove = "Hosts line removed (";
  return place;
}

WatchedPlace CertificateRow() {
  WatchedPlace place =
      NetworkPlace(std::make_shared<CertificateSource>(),
                   std::string(kPlaceRecordPrefix) + "root certificates", "Root certificate");
  place.heading = "WARNING! A root certificate has been added!";
  place.sentence = "Your computer now trusts every site this certificate vouches for:";
  place.successRestore = "Root certificate put back (";
  place.successRemove = "Root certificate deleted (";
  return place;
}

NetworkPaths NetworkPaths::FromEnvironment() {
  NetworkPaths paths;
  paths.hosts = JoinPath(EnvironmentText("SystemRoot"), "System32\\drivers\\etc\\hosts");
  return paths;
}

void AddNetworkRows(std::vector<WatchedPlace>& table) {
  AddNetworkRows(table, NetworkPaths::FromEnvironment());
}

void AddNetworkRows(std::vector<WatchedPlace>& table, const NetworkPaths& paths) {
  table.push_back(ProxyRow(RegistryRoot::kCurrentUser));
  table.push_back(ProxyRow(RegistryRoot::kLocalMachine));
  table.push_back(HostsRow(paths));
  table.push_back(CertificateRow());
}

}  // namespace quillfence
