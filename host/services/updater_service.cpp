#include "host/services/updater_service.h"

#include <typeindex>

namespace host {

Result<UpdaterSettings> parse_updater_settings(const Json& entry) {
  if (!entry.is_object()) return make_error("updater settings: expected an object");
  UpdaterSettings settings;

  auto endpoints = entry.find("endpoints");
  if (endpoints == entry.end() || !endpoints->is_array())
    return make_error("updater settings: \"endpoints\" must be a list of URLs");
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string())
      return make_error("updater settings: every endpoint must be a URL text");
    auto url = Url::parse(endpoint.get<std::string>());
    if (!url)
      return make_error("updater settings: endpoint " + endpoint.get<std::string>() +
                        " is not a URL: " + url.error().message);
    settings.endpoints.push_back(std::move(*url));
  }

  auto pubkey = entry.find("pubkey");
  if (pubkey == entry.end() || !pubkey->is_string())
    return make_error("updater settings: \"pubkey\" must be a text");
  settings.pubkey = pubkey->get<std::string>();
  return settings;
}

bool UpdaterService::handle(App&, ServiceCall&) { return false; }

Result<void> register_updater(App& app) {
  const auto& services = app.context().configuration.services;
  auto entry = services.find("updater");
  if (entry == services.end())
    return make_error("updater settings: the context has no \"updater\" entry");
  auto settings = parse_updater_settings(entry->second);
  if (!settings) return settings.error();
  return app.add_service(std::make_unique<UpdaterService>(std::move(*settings)),
                         std::type_index(typeid(UpdaterService)));
}

}  // namespace host
