// The settings file reader over arbitrary file contents: every input ends with a true or false
// result, false always with a message for the operator and true with none; nothing may crash.
//
// The program's folder is a private temporary folder, emptied before every input and removed at
// the end of the run. Folder values are taken relative to it: every "/" of the input becomes "_"
// and the working folder is the temporary folder while the file is read, so that no input can
// make folders elsewhere on the machine.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/ConfigCorvane.h"
#include "app/OperatorDialogs.h"
#include "engine/FiscalNFe.h"
#include "messages/Win1252.h"

using namespace fiscal;
namespace fs = std::filesystem;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsUtf8(const std::string& s) { return SanitizeUtf8(s) == s; }

class CollectedDialogs : public TDialogosOperador {
 public:
  void Mensagem(const std::string& Msg, const std::string& Cab) override {
    Check(!Msg.empty() && IsUtf8(Msg) && IsUtf8(Cab));
    Count++;
  }
  bool Confirma(const std::string&) override { return false; }
  void MensagemEngine(const std::string&) override {}
  void ExibeStatus(const std::string&) override {}

  int Count = 0;
};

class ProgramFolder {
 public:
  ProgramFolder() {
    // A memory-backed folder where there is one: on disk, making and removing the folders of
    // every input costs ten times the reading.
    for (const fs::path& base : {fs::path("/dev/shm"), fs::temp_directory_path()}) {
      std::string pattern = (base / "fuzz-settings.XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) continue;
      FPath = pattern;
      return;
    }
    std::abort();
  }
  ~ProgramFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const fs::path& Path() const { return FPath; }

  // Leaves the folder holding nothing but the settings file.
  void Reset(const std::string& settings) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FPath, ec)) fs::remove_all(entry.path(), ec);
    std::ofstream out(FPath / "Config_Corvane.Ini", std::ios::binary | std::ios::trunc);
    out.write(settings.data(), static_cast<std::streamsize>(settings.size()));
    Check(static_cast<bool>(out));
  }

 private:
  fs::path FPath;
};

// The working folder for the life of the object.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : FPrevious(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingFolder() {
    std::error_code ec;
    fs::current_path(FPrevious, ec);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path FPrevious;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ProgramFolder folder;

  std::string settings(reinterpret_cast<const char*>(data), size);
  for (char& c : settings)
    if (c == '/') c = '_';
  folder.Reset(settings);

  bool ok = false;
  CollectedDialogs dialogs;
  {
    const WorkingFolder inside(folder.Path());
    TFiscalNFe nfe;
    TConfigCorvane config(nfe, dialogs, folder.Path().string() + "/");
    ok = config.LeIniFile();
    Check(IsUtf8(config.Publico_CNPJ_Loja()) && IsUtf8(config.Public_UF_Loja()));
  }
  Check(ok == (dialogs.Count == 0));
  return 0;
}
