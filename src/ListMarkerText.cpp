/*
 * Turns a list item number into its marker text in eight CSS counter systems. Armenian, Georgian
 * and Hebrew are additive: they subtract weighted letters greedily. The kana lists count in a base
 * of their syllable count, with no zero digit. CJK ideographic is written digit by digit with
 * place units. text picks the system, checks its range, and adds the suffix; any number outside
 * the range falls back to decimal.
 */
#include "src/ListMarkerText.h"

#include <vector>

namespace tf {

namespace {

struct Weight {
    int value;
    const char* symbol;
};

// Additive systems: the largest symbols first, each used as often as it fits.
std::string additive(const std::vector<Weight>& weights, int n) {
    // Greedy, so weights must run largest first. Armenian 1984 = 1000 + 900 + 80 + 4 gives four
    // letters; an n of 0 gives "".
    std::string out;
    for (const Weight& w : weights) {
        while (n >= w.value) {
            out += w.symbol;
            n -= w.value;
        }
    }
    return out;
}

// With no repeat needed above 9000, 9999 = 9000 + 900 + 90 + 9 is the largest value text allows.
const std::vector<Weight> kArmenian = {
    {9000, "Ք"}, {8000, "Փ"}, {7000, "Ւ"}, {6000, "Ց"}, {5000, "Ր"}, {4000, "Տ"}, {3000, "Վ"}, {2000, "Ս"},
    {1000, "Ռ"}, {900, "Ջ"},  {800, "Պ"},  {700, "Չ"},  {600, "Ո"},  {500, "Շ"},  {400, "Ն"},  {300, "Յ"},
    {200, "Մ"},  {100, "Ճ"},  {90, "Ղ"},   {80, "Ձ"},   {70, "Հ"},   {60, "Կ"},   {50, "Ծ"},   {40, "Խ"},
    {30, "Լ"},   {20, "Ի"},   {10, "Ժ"},   {9, "Թ"},    {8, "Ը"},    {7, "Է"},    {6, "Զ"},    {5, "Ե"},
    {4, "Դ"},    {3, "Գ"},    {2, "Բ"},    {1, "Ա"}};

// The 10000 letter lets text accept up to 19999.
const std::vector<Weight> kGeorgian = {
    {10000, "ჵ"}, {9000, "ჰ"}, {8000, "ჯ"}, {7000, "ჴ"}, {6000, "ხ"}, {5000, "ჭ"}, {4000, "წ"}, {3000, "ძ"},
    {2000, "ც"},  {1000, "ჩ"}, {900, "შ"},  {800, "ყ"},  {700, "ღ"},  {600, "ქ"},  {500, "ფ"},  {400, "ჳ"},
    {300, "ტ"},   {200, "ს"},  {100, "რ"},  {90, "ჟ"},   {80, "პ"},   {70, "ო"},   {60, "ჲ"},   {50, "ნ"},
    {40, "მ"},    {30, "ლ"},   {20, "კ"},   {10, "ი"},   {9, "თ"},    {8, "ჱ"},    {7, "ზ"},    {6, "ვ"},
    {5, "ე"},     {4, "დ"},    {3, "გ"},    {2, "ბ"},    {1, "ა"}};

// 15 and 16 are written 9+6 and 9+7, not as spellings of the divine name.
const std::vector<Weight> kHebrew = {
    {400, "ת"}, {300, "ש"}, {200, "ר"}, {100, "ק"}, {90, "צ"}, {80, "פ"}, {70, "ע"}, {60, "ס"},
    {50, "נ"},  {40, "מ"},  {30, "ל"},  {20, "כ"},  {16, "טז"}, {15, "טו"}, {10, "י"}, {9, "ט"},
    {8, "ח"},   {7, "ז"},   {6, "ו"},   {5, "ה"},   {4, "ד"},  {3, "ג"},  {2, "ב"},  {1, "א"}};

// 48 syllables, so 49 is the first two-syllable marker.
const std::vector<const char*> kHiragana = {
    "あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ", "た",
    "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の", "は", "ひ", "ふ", "へ", "ほ", "ま", "み",
    "む", "め", "も", "や", "ゆ", "よ", "ら", "り", "る", "れ", "ろ", "わ", "ゐ", "ゑ", "を", "ん"};
const std::vector<const char*> kHiraganaIroha = {
    "い", "ろ", "は", "に", "ほ", "へ", "と", "ち", "り", "ぬ", "る", "を", "わ", "か", "よ", "た",
    "れ", "そ", "つ", "ね", "な", "ら", "む", "う", "ゐ", "の", "お", "く", "や", "ま", "け", "ふ",
    "こ", "え", "て", "あ", "さ", "き", "ゆ", "め", "み", "し", "ゑ", "ひ", "も", "せ", "す"};
const std::vector<const char*> kKatakana = {
    "ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ", "サ", "シ", "ス", "セ", "ソ", "タ",
    "チ", "ツ", "テ", "ト", "ナ", "ニ", "ヌ", "ネ", "ノ", "ハ", "ヒ", "フ", "ヘ", "ホ", "マ", "ミ",
    "ム", "メ", "モ", "ヤ", "ユ", "ヨ", "ラ", "リ", "ル", "レ", "ロ", "ワ", "ヰ", "ヱ", "ヲ", "ン"};
const std::vector<const char*> kKatakanaIroha = {
    "イ", "ロ", "ハ", "ニ", "ホ", "ヘ", "ト", "チ", "リ", "ヌ", "ル", "ヲ", "ワ", "カ", "ヨ", "タ",
    "レ", "ソ", "ツ", "ネ", "ナ", "ラ", "ム", "ウ", "ヰ", "ノ", "オ", "ク", "ヤ", "マ", "ケ", "フ",
    "コ", "エ", "テ", "ア", "サ", "キ", "ユ", "メ", "ミ", "シ", "ヱ", "ヒ", "モ", "セ", "ス"};

// Alphabetic systems: a, b, ... z, aa, ab, ...
std::string alphabetic(const std::vector<const char*>& symbols, int n) {
    // The decrement makes symbol 0 stand for 1. With 48 symbols, 48 gives the last symbol. For 49,
    // n becomes 48, which writes symbol 0 and leaves 1; that 1 becomes 0 and writes symbol 0 again
    // in front, giving two first symbols. n below 1 gives "".
    const int base = static_cast<int>(symbols.size());
    std::string out;
    while (n > 0) {
        --n;
        out.insert(0, symbols[static_cast<size_t>(n % base)]);
        n /= base;
    }
    return out;
}

// Informal Chinese numbering (cjk-ideographic), 1 to 9999.
std::string cjk(int n) {
    // Walks thousands down to units. A run of zero digits between nonzero ones becomes one 零, and
    // leading or trailing zeros are dropped: 1005 gives 一千零五, 110 gives 一百一十, 15 gives 十五.
    // digits[0] is a single digit only for n up to 9999.
    static const char* const kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    static const char* const kUnits[] = {"", "十", "百", "千"};
    const int digits[4] = {n / 1000, n / 100 % 10, n / 10 % 10, n % 10};
    std::string out;
    bool zero = false;
    bool started = false;
    for (int i = 0; i < 4; ++i) {
        const int d = digits[i];
        const int unit = 3 - i;
        if (d == 0) {
            zero = started;
            continue;
        }
        if (zero)
            out += kDigits[0];
        zero = false;
        // 10 to 19 start with the unit alone: 十一, not 一十一.
        if (!(unit == 1 && d == 1 && !started))
            out += kDigits[d];
        out += kUnits[unit];
        started = true;
    }
    return out;
}

} // namespace

// The fallback of every system: 0 gives "0." and -3 gives "-3.".
std::string ListMarkerText::decimal(int index) {
    return std::to_string(index) + ".";
}

std::string ListMarkerText::text(litehtml::list_style_type type, int index) {
    const char* const kIdeographicComma = "、";
    switch (type) {
    case litehtml::list_style_type_armenian:
        return index >= 1 && index <= 9999 ? additive(kArmenian, index) + "." : decimal(index);
    case litehtml::list_style_type_georgian:
        return index >= 1 && index <= 19999 ? additive(kGeorgian, index) + "." : decimal(index);
    case litehtml::list_style_type_hebrew:
        // A left-to-right mark first: drawn alone, the letters would make the
        // run right-to-left and put the full stop before them.
        return index >= 1 && index <= 999 ? "\u200E" + additive(kHebrew, index) + "." : decimal(index);
    case litehtml::list_style_type_cjk_ideographic:
        return index >= 1 && index <= 9999 ? cjk(index) + kIdeographicComma : decimal(index);
    case litehtml::list_style_type_hiragana:
        // Kana markers grow in length without limit, so only numbers below 1 fall back.
        return index >= 1 ? alphabetic(kHiragana, index) + kIdeographicComma : decimal(index);
    case litehtml::list_style_type_hiragana_iroha:
        return index >= 1 ? alphabetic(kHiraganaIroha, index) + kIdeographicComma : decimal(index);
    case litehtml::list_style_type_katakana:
        return index >= 1 ? alphabetic(kKatakana, index) + kIdeographicComma : decimal(index);
    case litehtml::list_style_type_katakana_iroha:
        return index >= 1 ? alphabetic(kKatakanaIroha, index) + kIdeographicComma : decimal(index);
    default:
        return "";
    }
}

} // namespace tf
