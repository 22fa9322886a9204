#include "shell/program_services.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "config/program_context.h"
#include "host/core/permissions/operation_names.h"
#include "host/core/permissions/permission_catalogues.h"

namespace shell {
namespace {

// A service that misses its catalogue, or a catalogue whose service is gone,
// fails here instead of as "not allowed" or "not found" in a page. The lists
// are the ones the program registers from: the builder's built-in services,
// those main.cpp hands the builder and those setup adds.
TEST(ProgramServices, EveryServiceHasACatalogueAndEveryCatalogueAService) {
  const host::ApplicationContext ctx = config::build_app_context(host::AssetSet());

  std::vector<std::string_view> names;
  const auto builtin = host::builtin_services();
  const auto program = program_services("sqlite:moods.db");
  for (const auto& service : builtin) names.push_back(service->name());
  for (const auto& service : program) names.push_back(service->name());
  for (const auto& service : kServicesAddedInSetup) names.push_back(service.name);
  ASSERT_FALSE(builtin.empty());
  ASSERT_FALSE(program.empty());

  // Catalogues of operations that no service of this host serves: a page
  // that calls one is answered "not found".
  const std::set<std::string_view> served_by_none{
      host::service_names::kImage, host::service_names::kMenu, host::service_names::kResource};

  std::set<std::string_view> served;
  for (const auto name : names) {
    EXPECT_TRUE(served.insert(name).second) << "two services are named " << name;
    EXPECT_FALSE(served_by_none.contains(name)) << name;
  }
  std::set<std::string_view> catalogue_names;
  for (const auto& catalogue : ctx.permissions.catalogues())
    if (catalogue.name != host::kCoreCatalogue && !served_by_none.contains(catalogue.name))
      catalogue_names.insert(catalogue.name);

  for (auto name : served)
    EXPECT_TRUE(catalogue_names.contains(name)) << "service " << name << " has no catalogue";
  for (auto name : catalogue_names)
    EXPECT_TRUE(served.contains(name)) << "catalogue " << name << " has no service";
}

}  // namespace
}  // namespace shell
