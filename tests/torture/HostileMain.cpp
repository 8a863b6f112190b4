// torture_hostile: writes the hostile packages to a folder, to look at one or to feed a fuzzer.
//   torture_hostile OUT_DIR [CASE...]     (no case: all of them; --list: their names)

#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "HostileFiles.h"
#include "TortureSupport.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: torture_hostile OUT_DIR [CASE...] | --list\n";
    return 2;
  }
  if (std::string(argv[1]) == "--list") {
    for (const torture::HostileCase& hostile : torture::HostileCases()) {
      std::cout << hostile.name << "\n";
    }
    return 0;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  const std::set<std::string> wanted(argv + 2, argv + argc);
  const std::string good =
      torture::ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
  const torture::Parts parts = torture::ReadParts(good);
  int written = 0;
  for (const torture::HostileCase& hostile : torture::HostileCases()) {
    if (!wanted.empty() && wanted.count(hostile.name) == 0) continue;
    torture::WriteBytes(out / (hostile.name + ".docx"), hostile.make(good, parts));
    ++written;
  }
  std::cout << written << " files written to " << out.string() << "\n";
  return written > 0 ? 0 : 1;
}
