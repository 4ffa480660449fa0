// EngineProject: what the engine is started from, the paths of its data
// files (UTF-16, relative paths stay relative), the UI code's entry point and
// the arguments handed to it. A plain value, copied by its owners.
#ifndef UI_ENGINE_PROJECT_H_
#define UI_ENGINE_PROJECT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class EngineProject {
 public:
  // The data files inside `folder`: folder\ui_assets, folder\icudtl.dat and
  // folder\app.so, joined with a backslash and not normalised.
  explicit EngineProject(const std::wstring& folder)
      : assets_path_(folder + L"\\ui_assets"),
        icu_data_path_(folder + L"\\icudtl.dat"),
        aot_library_path_(folder + L"\\app.so") {}

  const std::wstring& assets_path() const { return assets_path_; }
  const std::wstring& icu_data_path() const { return icu_data_path_; }
  const std::wstring& aot_library_path() const { return aot_library_path_; }
  // UTF-8; empty selects the UI code's default entry function. Always empty:
  // the program sets no other.
  const std::string& entrypoint() const { return entrypoint_; }
  // UTF-8 arguments of the UI code's entry function, in order.
  const std::vector<std::string>& entrypoint_arguments() const {
    return entrypoint_arguments_;
  }
  void set_entrypoint_arguments(std::vector<std::string> arguments) {
    entrypoint_arguments_ = std::move(arguments);
  }
  // Engine options, passed on as they are; always zero: the program sets
  // neither.
  int32_t option_a() const { return option_a_; }
  int32_t option_b() const { return option_b_; }

 private:
  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::string entrypoint_;
  std::vector<std::string> entrypoint_arguments_;
  int32_t option_a_ = 0;
  int32_t option_b_ = 0;
};

}  // namespace ui

#endif  // UI_ENGINE_PROJECT_H_
