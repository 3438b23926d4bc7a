// Findings and progress on standard error, in the order they happen.
#include "cli/Console.h"

#include <utility>

#include "text/TerminalText.h"

namespace {

// Back to the start of the line and erase it (the terminal's own control sequences).
constexpr const char* kClearLine = "\r\033[K";

std::string Rate(std::int64_t pixels, std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (pixels <= 0 || seconds <= 0.0) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, ", %.1f Mpx/s", static_cast<double>(pixels) / seconds / 1e6);
    return text;
}

}  // namespace

std::string FindingLine(const std::string& file, const Vis::ConversionFinding& finding) {
    std::string line = "matimport: " + file + ": ";
    if (finding.recordIndex >= 0 || !finding.material.empty()) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + std::to_string(...).
        line += '[';
        line += std::to_string(finding.recordIndex);
        line += ']';
        if (!finding.material.empty()) line += " " + finding.material;
        line += ": ";
    }
    line += Vis::FindingSeverityName(finding.severity);
    line += " " + finding.code;
    if (!finding.subject.empty()) line += " " + finding.subject;
    return line + ": " + finding.message;
}

Console::Console(std::FILE* stream, ProgressMode mode, std::string file, int columns, Clock clock)
    : stream_(stream), mode_(mode), file_(std::move(file)), columns_(columns), clock_(std::move(clock)) {}

void Console::OnFinding(const Vis::ConversionFinding& finding) {
    // The SDK's logger prints its own line right after telling it: only make room for it
    // (the progress line comes back with the next step); the JSON report still holds it.
    if (finding.code == "sdk.message") {
        ClearProgress();
        return;
    }
    if (!notes_ && finding.severity == Vis::FindingSeverity::Note) return;
    Write(FindingLine(file_, finding));
}

void Console::OnProgress(const Vis::ConversionProgress& progress) {
    if (mode_ == ProgressMode::Off) return;
    Show(ProgressText(progress));
}

void Console::ShowProgress(std::string text) {
    if (mode_ == ProgressMode::Off) return;
    Show("matimport: " + text);
}

void Console::Show(std::string text) {
    text = TerminalSafe(text);
    if (mode_ == ProgressMode::Lines) {
        std::fprintf(stream_, "%s\n", text.c_str());
        return;
    }
    // A line longer than the terminal would wrap, and the carriage return would rewrite
    // only its last part; the last column stays free, where some terminals wrap at once.
    if (columns_ > 1) text = CutToWidth(text, columns_ - 1);
    shownText_ = std::move(text);
    Redraw();
}

void Console::Redraw() {
    std::fprintf(stream_, "%s%s", kClearLine, shownText_.c_str());
    std::fflush(stream_);
    progressShown_ = true;
}

std::string Console::ProgressText(const Vis::ConversionProgress& progress) {
    const auto now = clock_();
    std::string text = "matimport: " + file_ + ": ";
    if (progress.stage != "bake") {
        materialDone_ = progress.done;
        materialTotal_ = progress.total;
        bakeStart_ = now;
        pixelsDone_ = rowPixels_ = 0;
    }
    if (materialTotal_ > 0) {
        text += '[';
        text += std::to_string(materialDone_ + 1);
        text += '/';
        text += std::to_string(materialTotal_);
        text += "] ";
    }
    text += progress.material;
    if (progress.stage != "bake") return text;

    if (progress.done == 0) {
        bakeStart_ = now;
        pixelsDone_ = 0;
    } else {
        pixelsDone_ += rowPixels_;
    }
    const std::string rate = Rate(pixelsDone_, now - bakeStart_);
    rowPixels_ = static_cast<std::int64_t>(progress.width) * progress.height;
    text += ": bake " + std::to_string(progress.done + 1) + "/" + std::to_string(progress.total) + " " +
            progress.subject + " ";
    text += rowPixels_ > 0 ? std::to_string(progress.width) + "x" + std::to_string(progress.height) : "constant";
    return text + rate;
}

void Console::Line(const std::string& text) { Write("matimport: " + text); }

void Console::Lines(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        Write(text.substr(start, end - start));
        start = end + 1;
    }
}

void Console::ClearProgress() {
    if (!progressShown_) return;
    std::fputs(kClearLine, stream_);
    std::fflush(stream_);
    progressShown_ = false;
}

// The progress line, when there is one, is taken away for the line and shown again below it.
void Console::Write(const std::string& line) {
    const bool shown = progressShown_;
    ClearProgress();
    std::fprintf(stream_, "%s\n", TerminalSafe(line).c_str());
    if (shown) Redraw();
}
