// The font table of the 17 Macintosh fonts, the FontIdList and the six
// attribute histories, all set up when a drawing section starts.
#include "interface/routines.h"
#include "open/open.h"
#include "pictfilter/heap.h"

namespace {

struct MacFont {
  uint16_t id;
  int32_t familyKind;
  const char *name;
};

constexpr MacFont kMacFontTable[kBuiltInFontCount] = {
    {1, 2, "Applfont"},       {2, 2, "NewYork"},      {3, 2, "Geneva"},         {4, 2, "Monaco"},
    {5, 2, "Venice"},         {6, 2, "London"},       {7, 2, "Athens"},         {8, 2, "San Francisco"},
    {9, 2, "Toronto"},        {11, 2, "Cairo"},       {12, 2, "Los Angeles"},   {13, 1, "Zapf Dingbats"},
    {20, 2, "Times New Roman"}, {21, 2, "Helvetica"}, {22, 2, "Courier New"},   {23, 2, "Symbol"},
    {24, 2, "Mobile"},
};

struct HistoryStart {
  HistoryTable table;
  int32_t first;
  int32_t second;
};

// Created in this order, each with its entry 0 at position 0.
constexpr HistoryStart kHistoryStarts[kReferenceHistoryCount] = {
    {kBackColorHistory, kWhiteColor, 0}, {kOvalSizeHistory, 0, 0},  {kSpaceExtraHistory, 0, 0},
    {kHiliteColorHistory, kDefaultHiliteColor, 0}, {kOriginHistory, 0, 0}, {kTextRatioHistory, 1, 1},
    // Entry 0 of these stands for "no call has ended yet": the restore then
    // rebuilds from the save block alone.
    {kPenHistory, 0, 0}, {kPenBrushHistory, 0, 0}, {kFillBrushHistory, 0, 0}, {kHostPenHistory, 0, 0},
    {kHostBrushHistory, 0, 0}, {kHostModeHistory, 0, 0}, {kHostClipHistory, 0, 0}, {kHostFontHistory, 0, 0},
    {kHostTextHeightHistory, 0, 0},
};

// The tables of the drawing extensions, made only for a host that asks for
// the extension: the pen pattern starts all set, no RGB fill stands.
constexpr HistoryStart kExtensionHistoryStarts[] = {{kPenPatternHistory, 64, 0}, {kRgbFillHistory, 0, 0}};

bool ExtensionKeepsTable(PictInstance *inst, HistoryTable table) {
  if (table == kPenPatternHistory) return HasExtension(inst, PF_EXT_PEN_PATTERNS);
  if (table == kRgbFillHistory) return HasExtension(inst, PF_EXT_RGB_PATTERNS);
  return false;
}

bool CreateHistory(PictInstance *inst, const HistoryStart &start) {
  PictState &state = State(inst);
  // Room for entry 0 and the pending slot.
  auto *entries =
      static_cast<HistoryEntry *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 2 * sizeof(HistoryEntry)));
  if (!entries) return false;
  entries[0] = HistoryEntry{0, start.first, start.second};
  state.history[start.table] = entries;
  state.historyCount[start.table] = 1;
  state.historyRoom[start.table] = 2;
  return true;
}

} // namespace

int32_t SetUpFontTable(PictInstance *inst) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);
  HANDLE heap = GetProcessHeap();

  // A second section start on the same document begins the tables afresh.
  ReleaseDocumentTables(inst);

  save.foreColor = 0;
  save.textSize = 20;
  save.penSize = 1;

  for (const HistoryStart &start : kHistoryStarts)
    if (!CreateHistory(inst, start)) return 13;
  for (const HistoryStart &start : kExtensionHistoryStarts)
    if (ExtensionKeepsTable(inst, start.table) && !CreateHistory(inst, start)) return 13;

  SoFontTableBegin(inst);
  for (const MacFont &font : kMacFontTable) SoFontTableEntry(inst, font.id, font.familyKind, font.name);

  auto *ids = static_cast<uint16_t *>(HeapAlloc(heap, 0, kBuiltInFontCount * sizeof(uint16_t)));
  if (!ids) return 13;
  for (int i = 0; i < kBuiltInFontCount; ++i) ids[i] = kMacFontTable[i].id;
  state.fontIdList = ids;
  state.fontIdCount = kBuiltInFontCount;
  return 0;
}
