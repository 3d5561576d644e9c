/*
 * Chooses the folder the demo plate lives in and writes the plate there. DemoPlateFolder tries
 * environment variables in a fixed order, with the system's temporary folder as the last choice.
 * WriteDemoPlate creates the folder if needed and writes the synthetic plate from
 * DemoPlateOptions.
 */
#include "app/synth/demo_plate.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "util/errors.h"

namespace dbc {

SyntheticPlateOptions DemoPlateOptions() {
  SyntheticPlateOptions o;
  o.events = 200000;
  // The fixed seed and event count make every call produce the same plate.
  o.seed = 96;
  return o;
}

std::string DemoPlateFolder() {
  return DemoPlateFolder([](const char* name) { return std::getenv(name); });
}

std::string DemoPlateFolder(const std::function<const char*(const char*)>& getenv) {
  // A variable that is not set reads as empty, so an empty value falls through to the next choice
  // just like a missing one.
  auto set = [&getenv](const char* name) -> std::string {
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
  };
  if (std::string dir = set("DEBARCODE_DEMO_DIR"); !dir.empty()) return dir;
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (std::string data = set("XDG_DATA_HOME"); !data.empty() && data[0] == '/') return data + "/debarcode/demo";
  if (std::string home = set("HOME"); !home.empty()) return home + "/.local/share/debarcode/demo";
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  // If the system's temporary folder cannot be found, "/tmp" is used.
  return (ec ? std::filesystem::path("/tmp") : temp).string() + "/debarcode-demo";
}

std::string WriteDemoPlate(const std::string& folder) {
  std::error_code ec;
  // A folder that already exists is not an error here; only a real failure to create it throws.
  std::filesystem::create_directories(folder, ec);
  if (ec) throw Exception("Cannot create folder \"" + folder + "\". " + ec.message());
  const std::string path = folder + "/" + kDemoPlateFileName;
  WriteSyntheticPlate(path, DemoPlateOptions());
  return path;
}

}  // namespace dbc
