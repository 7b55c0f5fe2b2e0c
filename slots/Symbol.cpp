/*
 * Builds reel symbols from a resource path, a type and comma-separated number texts. Both
 * constructors go through BaseSet, which loads the template and parses the rewards, and then fill
 * the weight tables from one number or from a list with one weight per reel. Templates come from a
 * replaceable loader shared by all symbols, with the built-in resources as the fallback. Malformed
 * or badly sized texts throw, so a constructor that returns has parsed the items it needs.
 */
#include "slots/Symbol.h"

#include "engine/assets/Resources.h"

#include <cctype>
#include <limits>

#include "engine/core/Errors.h"
#include "slots/FixedArrayField.h"

namespace Reelwick {

namespace {

// A function-local static is created on first use, so a symbol built during static initialisation
// still finds a constructed loader.
Symbol::ResourceLoader& Loader() {
  static Symbol::ResourceLoader loader;
  return loader;
}

// The comma-separated items of text, as views into it; an empty text is one empty item.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  // The views point into the caller's text, which must outlive them. Empty items are kept: "5,,7"
  // gives "5", "" and "7", and "5," gives "5" and "".
  std::vector<std::string_view> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Tested after the push, so the last item, which has no comma behind it, is included.
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

// The 10 is written into the message, while the caller's loop runs to kReelSlots, so the two must
// be changed together.
[[noreturn]] void ThrowListTooShort(const char* what, size_t count) {
  throw engine::IndexOutOfRangeException(std::string(what) + " lists " + std::to_string(count) +
                                         " items; 10 are needed, one per reel");
}

}  // namespace

// Accepts surrounding white space and one leading sign, then decimal digits only: " -12 " gives
// -12, while "1 2" and "+-5" throw. The sum is built as a positive 64-bit number and negated at
// the end.
int32_t ParseInt32(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string_view t = text.substr(b, e - b);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Catches an empty or blank text and a sign with no digits, which the digit loop would otherwise
  // turn into 0.
  if (t.empty()) throw engine::FormatException("'" + std::string(text) + "' is not an integer");
  int64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') throw engine::FormatException("'" + std::string(text) + "' is not an integer");
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long text cannot overflow the 64-bit value: before a digit is
    // added it is at most 2147483648. That limit is one above the largest int32_t, because
    // -2147483648 is valid and its sign is applied later.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
      throw engine::FormatException("'" + std::string(text) + "' is outside the 32-bit integer range");
  }
  if (negative) value = -value;
  // With the sign known, "-2147483648" passes, while "2147483648", which the loop let through, is
  // rejected here.
  if (value > std::numeric_limits<int32_t>::max())
    throw engine::FormatException("'" + std::string(text) + "' is outside the 32-bit integer range");
  return static_cast<int32_t>(value);
}

Symbol::Symbol(const std::string& _path, SymbolType _type, int32_t _frequency, const std::string& _reward) {
  BaseSet(_path, _type, _reward);
  // assign sets both the length and the values, so each table listed here gets kReelSlots equal
  // weights.
  for (auto* table :
       {&m_frequency95, &m_frequency50, &m_frequency140, &m_frequency70, &m_frequency300, &m_frequency1000})
    table->assign(kReelSlots, _frequency);
  m_bFrequencyPerReel = false;
}

// Item i becomes the weight on reel i. At least kReelSlots items are needed, and further ones are
// neither parsed nor stored.
Symbol::Symbol(const std::string& _path, SymbolType _type, const std::string& _frequency, const std::string& _reward) {
  BaseSet(_path, _type, _reward);
  std::vector<std::string_view> items = SplitCommas(_frequency);
  for (int i = 0; i < kReelSlots; ++i) {
    // Checked one item at a time, so "1,2,3" stores three weights and throws at index 3. A
    // malformed item before that point throws its own error first.
    if (static_cast<size_t>(i) >= items.size()) ThrowListTooShort("the weight text", items.size());
    m_frequency95[i] = ParseInt32(items[i]);
  }
  // The text is parsed once and the result copied, so these tables start out equal but can be
  // changed separately.
  m_frequency50 = m_frequency95;
  m_frequency140 = m_frequency95;
  m_frequency70 = m_frequency95;
  m_frequency300 = m_frequency95;
  m_frequency1000 = m_frequency95;
  m_bFrequencyPerReel = true;
}

// Can also be called on an existing symbol. Reward entries beyond the end of the new list then
// keep their earlier values.
void Symbol::BaseSet(const std::string& _path, SymbolType _type, const std::string& _reward) {
  type = _type;
  SetPrefab(LoadResource(_path));
  // An empty reward text still gives one empty item, which ParseInt32 rejects, so the text must
  // hold at least one integer.
  std::vector<std::string_view> items = SplitCommas(_reward);
  for (size_t i = 0; i < items.size(); ++i) {
    // An item must fit both reward tables, as it is written to each. The items before the first
    // one too many are already stored when this throws.
    if (i >= m_fRewards.size() || i >= m_freeSpinRewards.size())
      throw engine::IndexOutOfRangeException("the reward text lists " + std::to_string(items.size()) +
                                             " items; at most " + std::to_string(m_fRewards.size()) + " fit");
    // Only whole rewards can be written in the text. A float holds integers exactly up to
    // 16777216, so 16777217 would be stored as 16777216.
    float reward = static_cast<float>(ParseInt32(items[i]));
    m_fRewards[i] = reward;
    m_freeSpinRewards[i] = reward;
  }
}

// Compares the number behind the type, with both ends of the range included: 1001 and 4004 count
// as normal, while 2, 1000 and 4005 do not.
bool Symbol::IsNormalSymbol() const {
  int32_t t = static_cast<int32_t>(type);
  return t == 0 || t == 1 || (t >= 1001 && t <= 4004);
}

// Affects later loads only, since a symbol's template is loaded in BaseSet. Setting an empty
// loader brings back the built-in resources.
void Symbol::SetResourceLoader(ResourceLoader loader) { Loader() = std::move(loader); }

// The built-in resources unless a loader was set (tests, tools).
engine::SceneObject* Symbol::LoadResource(std::string_view path) {
  const ResourceLoader& loader = Loader();
  return loader ? loader(path) : engine::Resources::Load(path);
}

}  // namespace Reelwick

using namespace Reelwick;
using engine::SceneObject;
using engine::reflect::Class;

REELWICK_REFLECT(Symbol) {
  Class<Symbol> symbol("Reelwick.Symbol", "A reel symbol with per-reel weights and rewards");
  // The two constructors with arguments differ only in the third one: an integer gives one weight
  // for every reel, a string gives a list.
  symbol.constructor<>("An empty symbol")
      .constructor<const std::string&, SymbolType, int32_t, const std::string&>(
          "A symbol with one weight on every reel: path, type, weight, rewards")
      .names({"path", "type", "weight", "rewards"})
      .constructor<const std::string&, SymbolType, const std::string&, const std::string&>(
          "A symbol with per-reel weights: path, type, comma-separated weights, rewards")
      .names({"path", "type", "weights", "rewards"})
      .method("BaseSet", &Symbol::BaseSet, "Stores the type, loads the template and parses the rewards")
      .names({"path", "type", "rewards"})
      .method(
          "SetPrefab", [](Symbol& s, SceneObject* go) { s.SetPrefab(go); }, "Sets the symbol's template")
      .names({"go"})
      .method("IsNormalSymbol", &Symbol::IsNormalSymbol, "True for plain symbols and the big 4 cells")
      .field("m_bHasSymbolInfoFlag", &Symbol::m_bHasSymbolInfoFlag, "Script data")
      .field("prfab", &Symbol::prfab, "The symbol's template")
      .field("type", &Symbol::type, "The symbol's kind")
      .field("m_nSymbolType", &Symbol::m_nSymbolType, "Script data")
      .field("m_enumSizeType", &Symbol::m_enumSizeType, "The symbol's size")
      .field("m_nSizeType", &Symbol::m_nSizeType, "Script data")
      .field("m_strKindTag", &Symbol::m_strKindTag, "Kind tag")
      .field("m_bSetLastSiblingFlag", &Symbol::m_bSetLastSiblingFlag, "Script data")
      .field("m_strColorkind", &Symbol::m_strColorkind, "Colour kind")
      .field("m_bFrequencyPerReel", &Symbol::m_bFrequencyPerReel, "Built from a per-reel weight list");
  FixedArrayField(symbol, "m_frequency95", &Symbol::m_frequency95, "Weights on reels 0-9, 95 % regime");
  FixedArrayField(symbol, "m_frequency50", &Symbol::m_frequency50, "Weights on reels 0-9, 50 % regime");
  FixedArrayField(symbol, "m_frequency140", &Symbol::m_frequency140, "Weights on reels 0-9, 140 % regime");
  FixedArrayField(symbol, "m_frequency20", &Symbol::m_frequency20, "Weights on reels 0-9, 20 % regime");
  FixedArrayField(symbol, "m_frequency70", &Symbol::m_frequency70, "Weights on reels 0-9, 70 % regime");
  FixedArrayField(symbol, "m_frequency300", &Symbol::m_frequency300, "Weights on reels 0-9, 300 % regime");
  FixedArrayField(symbol, "m_frequency1000", &Symbol::m_frequency1000, "Weights on reels 0-9, 1000 % regime");
  FixedArrayField(symbol, "m_fRewards", &Symbol::m_fRewards, "Rewards in list order");
  FixedArrayField(symbol, "m_freeSpinRewards", &Symbol::m_freeSpinRewards, "Free-spin rewards");
  symbol.field("m_nPoorSize", &Symbol::m_nPoorSize, "Pool size")
      .field("m_strPrefabName", &Symbol::m_strPrefabName, "Template name");

  // The constructor with arguments returns a shared_ptr, the form in which SlotsReel keeps its
  // sticky symbols.
  Class<StickySymbol>("Reelwick.StickySymbol", "A symbol held in place on a reel")
      .constructor<>("An empty record")
      .constructor([](SceneObject* go, SymbolType type,
                      int32_t reelPos) { return std::make_shared<StickySymbol>(go, type, reelPos); },
                   "The symbol object, its type and its reel position")
      .names({"symbol", "type", "reelPos"})
      .field("m_goSymbol", &StickySymbol::m_goSymbol, "The symbol object")
      .field("m_symbolType", &StickySymbol::m_symbolType, "The symbol's type")
      .field("m_nReelPos", &StickySymbol::m_nReelPos, "Position on the reel");
}
