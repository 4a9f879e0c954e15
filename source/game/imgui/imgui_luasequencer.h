#pragma once
// The timeline sequencer: entries drawn as bars on a frame ruler, moved and resized with the mouse, a scrollable and
// zoomable ruler, a draggable current-frame cursor, and buttons to add, delete and duplicate entries; and
// LuaSequence, the entry container that the scripts' TimelineEditor fills before each call and reads back after it.
// Main thread, inside an ImGui window.

#include <cstdint>
#include <vector>

struct ImDrawList;
struct ImRect;
struct ImVec2;

// How the sequencer reads and edits entries.
class TimelineSource
{
public:
    virtual ~TimelineSource() = default;
    virtual int32_t GetMinFrame() const = 0;
    virtual int32_t GetMaxFrame() const = 0;
    virtual int32_t GetEntryCount() const = 0;
    virtual void OnEditBegin(int32_t entry) = 0;
    virtual void OnEditEnd() = 0;
    virtual int32_t GetCategoryCount() const = 0;
    virtual const char* GetCategoryName(int32_t category) const = 0;
    virtual const char* GetEntryLabel(int32_t entry) const = 0;
    virtual const char* GetCollapsedFormat() const = 0;
    // Each output may be null; start and end point into the entry, so the sequencer edits them in place.
    virtual void GetEntry(int32_t entry, int32_t** start, int32_t** end, int32_t* category, uint32_t* colour) = 0;
    virtual void RequestAdd(int32_t category) = 0;
    virtual void RemoveEntry(int32_t entry) = 0;
    virtual void DuplicateEntry(int32_t entry) = 0;
    virtual void CopyEntries() = 0;
    virtual void PasteEntries() = 0;
    virtual float GetExtraHeight(int32_t entry) const = 0;
    virtual void OnDoubleClick(int32_t entry) = 0;
    virtual void DrawExtra(int32_t entry, ImDrawList* list, const ImRect& rect, const ImRect& legendRect,
                           const ImRect& clipRect, const ImRect& legendClipRect) = 0;
    virtual void DrawExtraCompact(int32_t entry, ImDrawList* list, const ImRect& rect, const ImRect& clipRect) = 0;

    bool focused = false;
};

enum TimelineOptions : int32_t
{
    kTimelineEditRange = 2,
    kTimelineSetCurrentFrame = 8,
    kTimelineAddEntries = 16,
    kTimelineDeleteEntries = 32,
    kTimelineCopyPaste = 64,
};

struct TimelineEntry
{
    int32_t category = 0;
    int32_t start = 0;
    int32_t end = 0;
};

class LuaSequence final : public TimelineSource
{
public:
    int32_t GetMinFrame() const override { return minFrame; }
    int32_t GetMaxFrame() const override { return maxFrame; }
    int32_t GetEntryCount() const override { return int32_t(entries.size()); }
    void OnEditBegin(int32_t) override { edited = true; }
    void OnEditEnd() override { edited = false; }
    int32_t GetCategoryCount() const override { return int32_t(m_CategoryNames.size()); }
    const char* GetCategoryName(int32_t category) const override;
    const char* GetEntryLabel(int32_t entry) const override;
    const char* GetCollapsedFormat() const override { return "%d Frames / %d entries"; }
    void GetEntry(int32_t entry, int32_t** start, int32_t** end, int32_t* category, uint32_t* colour) override;
    void RequestAdd(int32_t category) override { requestedAddCategory = category; }
    void RemoveEntry(int32_t entry) override;
    void DuplicateEntry(int32_t entry) override;
    void CopyEntries() override {}
    void PasteEntries() override {}
    float GetExtraHeight(int32_t) const override { return 0.0f; }
    void OnDoubleClick(int32_t) override {}
    void DrawExtra(int32_t, ImDrawList*, const ImRect&, const ImRect&, const ImRect&, const ImRect&) override {}
    void DrawExtraCompact(int32_t, ImDrawList*, const ImRect&, const ImRect&) override {}

    // The first entry of the category, -1 when none; a category outside 0 .. the number of names is reported.
    int32_t FirstEntryOfCategory(int32_t category) const;
    // How many entries before this one have its category.
    int32_t IndexWithinCategory(int32_t entry) const;

    int32_t minFrame = 0;
    int32_t maxFrame = 100;
    int32_t requestedAddCategory = -1;
    std::vector<const char*> m_CategoryNames;
    std::vector<TimelineEntry> entries;
    std::vector<uint32_t> rowColours;
    bool edited = false;
};

// Draws the sequencer at the window's cursor. True only in the frame a click on a bar ends without moving it (the
// bar is then selected); false at once, drawing nothing, without entries. Any reference may be null.
bool TimelineSequencer(TimelineSource& source, int32_t* currentFrame, bool* expanded, int32_t* selectedEntry,
                       int32_t* firstFrame, int32_t options);
// The 16 x 16 button of the sequencer (add, delete, duplicate, expand); true when clicked.
bool TimelineButton(ImDrawList* list, const ImVec2& position, bool plus);
