#pragma once
// The updater's registration. The service reads its settings from the
// context's "updater" entry when it is registered; its operations are not
// offered yet, so every page call to it answers the not-found error.

#include <string>
#include <vector>

#include "host/app.h"
#include "host/core/url.h"

namespace host {

struct UpdaterSettings {
  std::vector<Url> endpoints;
  std::string pubkey;
};

// {"endpoints": [URL text, ...], "pubkey": text}; the error names the member
// that is wrong.
Result<UpdaterSettings> parse_updater_settings(const Json& entry);

class UpdaterService : public Service {
 public:
  explicit UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "updater"; }
  bool handle(App& app, ServiceCall& call) override;
  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

// Parses the context's "updater" entry and adds the service to the app.
Result<void> register_updater(App& app);

}  // namespace host
