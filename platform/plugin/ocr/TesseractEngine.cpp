#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/base/Error.h"
#include "core/base/Utf8.h"
#include "platform/plugin/ocr/OcrLanguages.h"
#include "platform/plugin/ocr/TextRecognitionEngine.h"

namespace tolvo_pdf::macos {

namespace {

constexpr std::string_view kModelSuffix = ".traineddata";
constexpr const char* kLanguagesUnavailable = "Local OCR languages unavailable";
// Tesseract's own diagnostics would otherwise go to standard error.
constexpr const char* kDiagnosticsSink = "/dev/null";
// Tesseract's confidences are percentages.
constexpr float kConfidenceScale = 100.0F;

// Where the models are, found as Tesseract finds them: TESSDATA_PREFIX names the tessdata directory or its
// parent, and an entry that does not exist is ignored.
std::filesystem::path modelDirectory() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
    std::error_code error;
    std::filesystem::path path(prefix);
    if (std::filesystem::exists(path, error)) {
      if (path.filename().empty()) path = path.parent_path();
      return path.filename() == "tessdata" ? path : path / "tessdata";
    }
  }
  return TOLVO_TESSDATA_DIR;
}

// The models installed, by name, sorted so that the list is the same on every call.
std::vector<std::string> installedModels(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  require(!error, kLanguagesUnavailable);
  std::vector<std::string> models;
  for (const auto& entry : entries) {
    std::string name = entry.path().filename().string();
    if (name.size() <= kModelSuffix.size() || !name.ends_with(kModelSuffix)) continue;
    if (!entry.is_regular_file(error)) continue;
    models.push_back(name.substr(0, name.size() - kModelSuffix.size()));
  }
  std::sort(models.begin(), models.end());
  return models;
}

unsigned majorVersion(const char* version) {
  unsigned major = 0;
  if (version != nullptr) std::from_chars(version, version + std::char_traits<char>::length(version), major);
  return major;
}

// Tesseract ends each line's text with a newline, and a paragraph's last line with two.
std::u16string lineText(const char* utf8) {
  if (utf8 == nullptr) return {};
  std::string_view text(utf8);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::optional<std::u16string> units = utf8::toUtf16(text);
  require(units.has_value(), "Local OCR recognition failed");
  return *units;
}

class TesseractRequest final : public TextRecognitionRequest {
 public:
  TesseractRequest(std::filesystem::path directory, std::string models)
      : directory_(std::move(directory)), models_(std::move(models)) {}

  std::optional<std::vector<TextObservation>> perform(const QImage& image) override {
    keepTesseractOnOneThread();
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", kDiagnosticsSink);
    if (api.Init(directory_.c_str(), models_.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return std::nullopt;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(image.constBits(), image.width(), image.height(), 3, static_cast<int>(image.bytesPerLine()));

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* request, int) {
      return static_cast<const TesseractRequest*>(request)->cancelled_.load();
    };
    monitor.cancel_this = this;
    // Tesseract asks the monitor between words, and a cancelled recognition reports failure.
    if (api.Recognize(&monitor) != 0) return std::nullopt;
    return lines(api, image.width(), image.height());
  }

  void cancel() override { cancelled_.store(true); }

 private:
  static std::vector<TextObservation> lines(tesseract::TessBaseAPI& api, int width, int height) {
    std::vector<TextObservation> observations;
    std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
    if (line == nullptr || line->Empty(tesseract::RIL_TEXTLINE)) return observations;
    do {
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!line->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
      TextObservation observation;
      observation.text = lineText(text.get());
      observation.box = {static_cast<double>(left) / width, static_cast<double>(top) / height,
                         static_cast<double>(right - left) / width, static_cast<double>(bottom - top) / height};
      observation.confidence = line->Confidence(tesseract::RIL_TEXTLINE) / kConfidenceScale;
      observations.push_back(std::move(observation));
    } while (line->Next(tesseract::RIL_TEXTLINE));
    return observations;
  }

  const std::filesystem::path directory_;
  const std::string models_;
  std::atomic<bool> cancelled_{false};
};

class TesseractEngine final : public TextRecognitionEngine {
 public:
  std::vector<std::string> supportedLanguages() const override {
    std::vector<std::string> tags;
    for (const std::string& model : installedModels(modelDirectory())) {
      if (auto tag = languageTagForModel(model)) tags.push_back(std::move(*tag));
    }
    return tags;
  }

  unsigned revision() const override { return majorVersion(tesseract::TessBaseAPI::Version()); }

  std::shared_ptr<TextRecognitionRequest> makeRequest(const std::vector<std::string>& languages) const override {
    // Tesseract takes its models joined with '+'; a model named twice would only be loaded twice.
    std::vector<std::string> models;
    for (const std::string& tag : languages) {
      std::optional<std::string> model = modelForLanguageTag(tag);
      require(model.has_value(), "Local OCR language unavailable");
      if (std::find(models.begin(), models.end(), *model) == models.end()) models.push_back(std::move(*model));
    }
    std::string joined;
    for (const std::string& model : models) joined += (joined.empty() ? "" : "+") + model;
    return std::make_shared<TesseractRequest>(modelDirectory(), std::move(joined));
  }
};

}  // namespace

// The setting may belong to the thread, so it is made on the recognising thread each time. The switch is looked
// up at run time, since the library may be built without OpenMP.
void keepTesseractOnOneThread() {
  using SetMaxActiveLevels = void (*)(int);
  static const SetMaxActiveLevels set = [] {
    void* openMp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (openMp == nullptr) return SetMaxActiveLevels{nullptr};
    // The handle stays open: Tesseract keeps the library loaded anyway.
    return reinterpret_cast<SetMaxActiveLevels>(dlsym(openMp, "omp_set_max_active_levels"));
  }();
  if (set != nullptr) set(0);
}

std::shared_ptr<TextRecognitionEngine> tesseractEngine() {
  static const auto engine = std::make_shared<TesseractEngine>();
  return engine;
}

}  // namespace tolvo_pdf::macos
