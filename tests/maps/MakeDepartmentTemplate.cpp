// Writes the department template of the map tests, and its map, for trying them by hand or
// in LibreOffice: make_department_template OUT.dotx|OUT.docx [MAP.toml]

#include <fstream>
#include <iostream>

#include "DepartmentTemplate.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_department_template OUT.dotx|OUT.docx [MAP.toml]\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  maps::testing::WriteDepartmentTemplate(out, out.extension() == ".dotx");
  if (argc > 2) std::ofstream(argv[2]) << maps::testing::TemplateMap();
  return 0;
}
