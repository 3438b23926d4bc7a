// matimport's standard error: the module's findings as they arrive, one line each, and a
// progress line that a terminal shows updated in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "matimport/MaterialProvider.h"

// How progress is shown: not at all, one line per step (a log, off a terminal), or one
// line rewritten in place (a terminal).
enum class ProgressMode { Off, Lines, InPlace };

// One finding as a line, without the newline, and not yet escaped (the console escapes):
// "matimport: FILE: [INDEX] MATERIAL: SEVERITY CODE SUBJECT: MESSAGE", the bracket part
// left out for a finding about the whole file and SUBJECT when it is empty.
std::string FindingLine(const std::string& file, const Vis::ConversionFinding& finding);

// Hears the provider and writes to a stream (standard error). Everything matimport writes
// there goes through it, so the progress line is cleared before any other line. It takes
// text as it came (names, paths, messages that quote them) and escapes every line it
// writes with TerminalSafe, so no caller can forget to: matimport's own words pass
// unchanged, a name's LF cannot start a line and an ESC cannot reach the terminal. Not
// thread-safe; owned by the caller, who keeps it alive while the provider holds it.
class Console : public Vis::ConversionListener {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // columns: the terminal's width; a progress line in place is cut to one column less
    // (by display width, between whole characters).
    Console(std::FILE* stream, ProgressMode mode, std::string file, int columns = 80,
            Clock clock = &std::chrono::steady_clock::now);

    void OnFinding(const Vis::ConversionFinding& finding) override;
    void OnProgress(const Vis::ConversionProgress& progress) override;

    // Notes are no longer written (--quiet); errors and losses still are.
    void HideNotes() { notes_ = false; }
    // A line of matimport's own (text without "matimport: " and the newline).
    void Line(const std::string& text);
    // Lines written elsewhere (a worker's standard error), passed on line by line, each
    // escaped (a worker's own lines are already, and stay as they are).
    void Lines(const std::string& text);
    // A progress text of matimport's own, shown as a step is (without "matimport: ").
    void ShowProgress(std::string text);
    // Takes the progress line away for good (before the document goes to a terminal);
    // lines written while it stands move it below them.
    void ClearProgress();

    // The text of a progress step, as shown: "[2/5] NAME", and for a bake row
    // " bake 3/18 ROW WxH" (or "constant") with the rate of the rows baked so far.
    std::string ProgressText(const Vis::ConversionProgress& progress);

private:
    void Write(const std::string& line);
    void Show(std::string text);
    void Redraw();

    std::FILE* stream_;
    ProgressMode mode_;
    std::string file_;
    int columns_;
    Clock clock_;
    bool notes_ = true;
    bool progressShown_ = false;
    std::string shownText_;
    // The position and count of the record being converted, from its "material" step,
    // shown again on each of its bake rows.
    std::int32_t materialDone_ = 0;
    std::int32_t materialTotal_ = 0;
    // Bake rate of the current record: pixels of the rows finished since its first row
    // began; the row running now counts when the next one starts.
    std::chrono::steady_clock::time_point bakeStart_{};
    std::chrono::steady_clock::time_point rowStart_{};
    std::int64_t pixelsDone_ = 0;
    std::int64_t rowPixels_ = 0;
};
