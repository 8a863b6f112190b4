// titlepage-cli: the program's core without a window, for scripts and departments.

#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/Provider.h"
#include "props/PropertyTable.h"

namespace {

constexpr const char* kVersion = "titlepage-cli 0.1.0";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"titlepage-cli: титульные данные дипломного проекта в документе Word"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);

  std::string file;
  bool json = false;
  std::vector<std::string> assignments;

  CLI::App* show = app.add_subcommand("show", "Показать 30 свойств документа, не меняя файл");
  show->add_option("FILE", file, "документ .docx, .docm, .dotx или .dotm")->required();
  show->add_flag("--json", json, "вывод в JSON");
  show->footer("Пример: titlepage-cli show examples/diploma.docx");

  CLI::App* set = app.add_subcommand(
      "set", "Записать поля, как кнопка «Сохранить»: 30 свойств, обновление полей, сохранение");
  set->add_option("FILE", file, "документ")->required();
  set->add_option("KEY=VALUE", assignments, "значения полей по их ключам")->required();
  set->add_flag("--json", json, "вывод в JSON");
  set->footer("Пример: titlepage-cli set diploma.docx студ=\"иванов иван иванович\" уч-ном=7");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }

  props::PropertyTable table = props::BuildPropertyTable();
  const std::unique_ptr<word::Provider> provider = cli::MakeProvider();
  const cli::Output output = json ? cli::Output::kJson : cli::Output::kText;
  if (show->parsed()) return cli::Show(*provider, table, file, output, std::cout, std::cerr);
  if (set->parsed()) {
    return cli::Set(*provider, table, file, assignments, output, std::cout, std::cerr);
  }
  return cli::kExitUsage;
}
