#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QXmlStreamReader>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "forms/elements.h"
#include "platform/report/appearance.h"
#include "platform/report/pages.h"
#include "platform/report/units.h"
#include "support/site.h"

// Sign-in sheets of random rosters, printed to PDF through the print dialog, and read back cell by cell with the
// readers that a site's staff use: each name must read as its own characters, each as often as it is drawn.

namespace pavex {
namespace {

/// Where the seeds come from when the default rosters are not wanted: a list such as "17", "3,99,1024" or "1-500".
constexpr const char* seeds_variable = "PAVEX_ROSTER_SEEDS";
const std::vector<std::uint32_t> default_seeds = {1, 2, 3, 4, 5, 6, 7, 8};

/// Chance that is the same on every machine for a seed: mt19937's sequence is fixed by the standard, and numbers are
/// taken from it directly, since the library's distributions differ between libraries.
class Chance {
public:
    explicit Chance(std::uint32_t seed) : engine_(seed) {}
    int below(int count) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(count)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool one_in(int count) { return below(count) == 0; }
    char32_t of(std::u32string_view set) { return set[below(static_cast<int>(set.size()))]; }
    /// A character of the range that Unicode has assigned.
    char32_t in(char32_t first, char32_t last) {
        for (;;) {
            const char32_t character = first + below(static_cast<int>(last - first + 1));
            if (QChar::category(character) != QChar::Other_NotAssigned) return character;
        }
    }

private:
    std::mt19937 engine_;
};

using Text = std::u32string;

Text repeated(Chance& chance, int low, int high, const std::function<Text()>& part, const Text& between = {}) {
    Text text;
    for (int count = chance.between(low, high), done = 0; done < count; ++done)
        text += (done ? between : Text()) + part();
    return text;
}

/// The parts one after the other. A braced list's parts are made in their order, where the operands of + are not:
/// a seed then gives the same names with every compiler.
Text joined(std::initializer_list<Text> parts) {
    Text text;
    for (const Text& part : parts) text += part;
    return text;
}

Text ideographs(Chance& chance, int low, int high) {
    return repeated(chance, low, high, [&] { return Text(1, chance.in(0x4E00, 0x9FFF)); });
}

/// An ideograph of one of the extensions, A and B to G, each as likely.
char32_t rare_ideograph(Chance& chance) {
    constexpr std::pair<char32_t, char32_t> extensions[] = {{0x3400, 0x4DBF},   {0x20000, 0x2A6DF}, {0x2A700, 0x2B739},
                                                            {0x2B740, 0x2B81D}, {0x2B820, 0x2CEA1}, {0x2CEB0, 0x2EBE0},
                                                            {0x30000, 0x3134A}};
    const auto [first, last] = extensions[chance.below(static_cast<int>(std::size(extensions)))];
    return chance.in(first, last);
}

const Text latin_vowels = U"aeiouy";
const Text latin_consonants = U"bcdfghjklmnpqrstvwxz";
const Text precomposed = U"àáâãèéêìíòóôõùúýăđĩũơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹçñöüşğ";
const Text combining_marks = U"\u0300\u0301\u0302\u0303\u0306\u0308\u0309\u030C\u031B\u0323";

/// A capitalised word, its vowels accented as `accent` makes them, and digits after it or apart from it.
Text latin_name(Chance& chance, const std::function<Text(char32_t)>& accent) {
    Text name(1, U'A' + chance.below(26));
    for (int letters = chance.between(2, 5), done = 0; done < letters; ++done) {
        const char32_t vowel = chance.of(latin_vowels);
        name += done % 2 ? Text(1, chance.of(latin_consonants)) : chance.one_in(2) ? accent(vowel) : Text(1, vowel);
    }
    if (chance.one_in(2)) {
        if (chance.one_in(2)) name += U' ';
        name += repeated(chance, 1, 3, [&] { return Text(1, U'0' + chance.below(10)); });
    }
    return name;
}

const Text arabic_letters = U"ابتثجحخدذرزسشصضطظعغفقكلمنهوي";
const Text harakat = U"\u064B\u064C\u064D\u064E\u064F\u0650\u0652";
const Text uyghur_letters = U"ئابپتجچخدرزژسشغفقكگڭلمنھوۇۆۈۋېىيە";

/// Words of an Arabic script, where a letter takes a haraka now and then, or a shadda with or without one.
Text arabic_words(Chance& chance, const Text& letters, int marks_one_in) {
    const auto word = [&] {
        return repeated(chance, 2, 5, [&] {
            Text letter(1, chance.of(letters));
            if (chance.one_in(marks_one_in * 3)) {
                letter += U'\u0651';
                if (chance.one_in(2)) letter += chance.of(U"\u064E\u064F\u0650");
            } else if (chance.one_in(marks_one_in)) {
                letter += chance.of(harakat);
            }
            return letter;
        });
    };
    return chance.one_in(3) ? joined({word(), U" ", word()}) : word();
}

Text hebrew_word(Chance& chance) {
    return repeated(chance, 2, 5, [&] {
        const char32_t letter = chance.in(0x05D0, 0x05EA);
        Text pointed(1, letter);
        if (letter == U'ש' && chance.one_in(2)) pointed += chance.of(U"\u05C1\u05C2");
        if (chance.one_in(5)) pointed += U'\u05BC';
        if (chance.one_in(2))
            pointed += chance.of(U"\u05B0\u05B1\u05B2\u05B3\u05B4\u05B5\u05B6\u05B7\u05B8\u05B9\u05BB");
        return pointed;
    });
}

/// Syllables of a script of India and its neighbours: a consonant, maybe a stack or conjunct under it, and signs.
Text tibetan_syllables(Chance& chance) {
    return repeated(
               chance, 1, 3,
               [&] {
                   Text syllable(1, chance.in(0x0F40, 0x0F6A));
                   if (chance.one_in(2)) syllable += chance.in(0x0F90, 0x0FB8);
                   if (chance.one_in(2)) syllable += chance.of(U"\u0F72\u0F74\u0F7A\u0F7C");
                   return syllable;
               },
               U"\u0F0B") +
           (chance.one_in(2) ? U"\u0F0B" : U"");
}

Text thai_syllables(Chance& chance) {
    return repeated(chance, 1, 3, [&] {
        Text syllable = chance.one_in(4) ? Text(1, chance.in(0x0E40, 0x0E44)) : Text();
        syllable += chance.in(0x0E01, 0x0E2E);
        if (chance.one_in(2)) syllable += chance.of(U"\u0E31\u0E34\u0E35\u0E36\u0E37\u0E38\u0E39");
        if (chance.one_in(2)) syllable += chance.in(0x0E48, 0x0E4B);
        if (chance.one_in(3)) syllable += chance.in(0x0E01, 0x0E2E);
        return syllable;
    });
}

const Text lao_consonants = U"ກຂຄງຈຊຍດຕຖທນບປຜຝພຟມຢຣລວສຫອຮ";

Text lao_syllables(Chance& chance) {
    return repeated(
        chance, 1, 3,
        [&] {
            Text syllable = chance.one_in(4) ? Text(1, chance.in(0x0EC0, 0x0EC4)) : Text();
            syllable += chance.of(lao_consonants);
            if (chance.one_in(2)) syllable += chance.of(U"\u0EB1\u0EB4\u0EB5\u0EB6\u0EB7\u0EB8\u0EB9\u0EBB");
            if (chance.one_in(2)) syllable += chance.in(0x0EC8, 0x0ECB);
            if (chance.one_in(3)) syllable += chance.of(lao_consonants);
            return syllable;
        },
        chance.one_in(3) ? U" " : U"");
}

Text devanagari_syllables(Chance& chance) {
    return repeated(chance, 1, 3, [&] {
        Text syllable(1, chance.in(0x0915, 0x0939));
        if (chance.one_in(3)) syllable += Text(U"\u094D") + chance.in(0x0915, 0x0939);
        if (chance.one_in(2)) syllable += chance.in(0x093E, 0x094C);
        if (chance.one_in(6)) syllable += U'\u0902';
        return syllable;
    });
}

/// A name of ideographs or Latin letters with marks that draw nothing between its characters: one or two of the
/// marks that join, break or set a direction, or a stretch embedded in a direction and closed again.
Text with_invisible_marks(Chance& chance) {
    const Text base = chance.one_in(3)   ? latin_name(chance, [](char32_t vowel) { return Text(1, vowel); })
                      : chance.one_in(4) ? joined({ideographs(chance, 1, 2), U"שלום"})
                                         : ideographs(chance, 2, 4);
    if (chance.one_in(3)) {
        const int start = chance.below(static_cast<int>(base.size()));
        const int end = chance.between(start + 1, static_cast<int>(base.size()));
        return base.substr(0, start) + chance.of(U"\u202A\u202B\u202D\u202E") + base.substr(start, end - start) +
               U'\u202C' + base.substr(end);
    }
    Text name(1, base.front());
    int marks = chance.between(1, 2);
    for (std::size_t at = 1; at < base.size(); ++at) {
        if (marks > 0 && chance.one_in(2)) {
            name += chance.of(U"\u200B\u200C\u200D\u200E\u200F\u2060");
            --marks;
        }
        name += base[at];
    }
    return name;
}

Text with_selectors(Chance& chance) {
    switch (chance.below(4)) {
        case 0: return joined({ideographs(chance, 1, 2), {chance.in(0xE0100, 0xE0102)}, ideographs(chance, 0, 1)});
        case 1: return joined({ideographs(chance, 1, 2), {chance.in(0xFE00, 0xFE02)}, ideographs(chance, 1, 1)});
        case 2: return joined({ideographs(chance, 1, 2), {chance.of(U"☺☀★♥✈❤")}, {chance.of(U"\uFE0E\uFE0F")}});
        default: return joined({{chance.in(0x1820, 0x1842)}, U"\u180B", {chance.in(0x1820, 0x1842)}});
    }
}

/// Syllables of scripts whose vowel signs stand before their consonant, and the reph of Devanagari after it.
Text pre_base_syllables(Chance& chance) {
    struct Signs {
        char32_t first;
        char32_t last;
        std::u32string_view before;
    };
    static const Signs scripts[] = {
        {0x0915, 0x0939, U"\u093F"},
        {0x0995, 0x09B9, U"\u09BF\u09C7\u09C8\u09CB"},
        {0x0B95, 0x0BB9, U"\u0BC6\u0BC7\u0BC8\u0BCA"},
        {0x0D15, 0x0D39, U"\u0D46\u0D47\u0D48"},
        {0x1000, 0x1020, U"\u1031"},
        {0x0A15, 0x0A39, U"\u0A3F"},
        {0x0A95, 0x0AB9, U"\u0ABF"},
        {0x1780, 0x17A2, U"\u17BE\u17C1\u17C2\u17C3"},
    };
    const Signs& signs = scripts[chance.below(static_cast<int>(std::size(scripts)))];
    const bool is_devanagari = signs.first == 0x0915;
    return repeated(chance, 2, 4, [&] {
        // A reph is a ra with a virama before a consonant.
        Text syllable = is_devanagari && chance.one_in(3) ? Text(U"\u0930\u094D") : Text();
        syllable += chance.in(signs.first, signs.last);
        if (chance.one_in(2)) syllable += chance.of(signs.before);
        return syllable;
    });
}

/// A name typed with its letters apart from their marks, as some keyboards and files give them: Vietnamese, Bengali
/// or Tamil vowels of two parts, or Korean syllables in their letters.
Text typed_apart(Chance& chance) {
    Text composed;
    switch (chance.below(4)) {
        case 0: composed = latin_name(chance, [&](char32_t) { return Text(1, chance.of(precomposed)); }); break;
        case 1:
            composed = repeated(chance, 2, 4, [&] {
                return Text{chance.in(0x0995, 0x09A8), chance.of(U"\u09CB\u09CC")};
            });
            break;
        case 2:
            composed = repeated(chance, 2, 4, [&] {
                return Text{chance.of(U"கஙசஞடணதநபமயரலவழளறன"), chance.of(U"\u0BCA\u0BCB\u0BCC")};
            });
            break;
        default: composed = repeated(chance, 2, 3, [&] { return Text(1, chance.in(0xAC00, 0xD7A3)); }); break;
    }
    return QString::fromUcs4(composed.data(), static_cast<qsizetype>(composed.size()))
        .normalized(QString::NormalizationForm_D)
        .toStdU32String();
}

/// A name too wide for one line, with a character beyond the BMP about its middle among letters of a script whose
/// clusters Qt's finder tailors.
Text split_beside_beyond_the_bmp(Chance& chance) {
    const std::u32string_view scripts[] = {U"কখগঘচছজঝটঠডঢণতথদধনপফবভমযরলশষসহ", U"กขคงจฉชซญดตถทนบปผพฟมยรลวสหอฮ",
                                           U"कखगघचछजझटठडढणतथदधनपफबभमयरलवशषसह", U"កខគឃងចឆជឈញដឋឌឍណតថទធនបផពភមយរលវសហឡអ"};
    const std::u32string_view letters = scripts[chance.below(static_cast<int>(std::size(scripts)))];
    const auto some = [&] { return repeated(chance, 5, 8, [&] { return Text(1, chance.of(letters)); }); };
    const Text before = some();
    const std::u32string_view flags[] = {U"🇨🇳", U"🇹🇭", U"🇮🇳", U"🇰🇭", U"🇧🇩"};
    const Text beyond = chance.one_in(3)   ? Text(1, chance.in(0x1F600, 0x1F64F))
                        : chance.one_in(2) ? Text(flags[chance.below(static_cast<int>(std::size(flags)))])
                                           : Text(1, rare_ideograph(chance));
    return joined({before, beyond, some()});
}

/// A text that begins with a mark that has no letter before it, typed so by mistake or left so where a letter was
/// cut off, or that ends with a mark that its font draws after the letter.
Text with_a_mark_at_an_end(Chance& chance) {
    const Text mark = chance.one_in(3) ? Text(U"\u1AB9\u0317")
                                       : Text(1, chance.of(U"\u0301\u0317\u0BCC\u093F\u0E31\u05B0\u064E\u1AB9\u20DD"));
    const Text base =
        chance.one_in(2) ? ideographs(chance, 1, 3) : latin_name(chance, [](char32_t vowel) { return Text(1, vowel); });
    return chance.one_in(3) ? joined({base, mark}) : joined({mark, base});
}

struct Script {
    const char* name;
    Text (*name_of)(Chance&);
    /// Whether its names are too wide for one line: they are split over two.
    bool too_wide = false;
};

/// The scripts of the random names, each as likely.
const Script scripts[] = {
    {"CJK", [](Chance& chance) { return ideographs(chance, 2, 4); }},
    {"CJK with extensions",
     [](Chance& chance) {
         return repeated(chance, 2, 4, [&] {
             return Text(1, chance.one_in(3) ? chance.in(0x4E00, 0x9FFF) : rare_ideograph(chance));
         });
     }},
    {"Extension B beside private use",
     [](Chance& chance) {
         const int offset = chance.below(0xA0);
         return Text{static_cast<char32_t>(0x20000 + offset), static_cast<char32_t>(0xE000 + offset)};
     }},
    {"Latin with digits",
     [](Chance& chance) { return latin_name(chance, [&](char32_t) { return Text(1, chance.of(precomposed)); }); }},
    {"Latin with combining marks",
     [](Chance& chance) {
         return latin_name(chance, [&](char32_t vowel) {
             // Two marks on a letter differ: one mark twice over would be drawn twice in the same place, which
             // mutool takes for a letter made bold by drawing it twice, and reads once.
             const char32_t mark = chance.of(combining_marks);
             Text accented{vowel, mark};
             if (chance.one_in(2))
                 accented += combining_marks[(combining_marks.find(mark) + chance.between(1, 9)) % 10];
             return accented;
         });
     }},
    {"Arabic with tashkeel", [](Chance& chance) { return arabic_words(chance, arabic_letters, 2); }},
    {"Uyghur", [](Chance& chance) { return arabic_words(chance, uyghur_letters, 5); }},
    {"Hebrew with points",
     [](Chance& chance) {
         return chance.one_in(4) ? joined({hebrew_word(chance), U" ", hebrew_word(chance)}) : hebrew_word(chance);
     }},
    {"Tibetan", tibetan_syllables},
    {"Mongolian",
     [](Chance& chance) { return repeated(chance, 3, 7, [&] { return Text(1, chance.in(0x1820, 0x1842)); }); }},
    {"Yi", [](Chance& chance) { return repeated(chance, 2, 4, [&] { return Text(1, chance.in(0xA000, 0xA48C)); }); }},
    {"Thai", thai_syllables},
    {"Lao", lao_syllables},
    {"Devanagari", devanagari_syllables},
    {"Hangul",
     [](Chance& chance) { return repeated(chance, 2, 4, [&] { return Text(1, chance.in(0xAC00, 0xD7A3)); }); }},
    {"invisible marks", with_invisible_marks},
    {"variation selectors", with_selectors},
    {"emoji",
     [](Chance& chance) {
         const char32_t emoji = chance.one_in(3) ? U'👣' : chance.in(0x1F600, 0x1F64F);
         return joined({ideographs(chance, 1, 2), {emoji}, chance.one_in(2) ? U"\uFE0F" : U""});
     }},
    {"flags",
     [](Chance& chance) {
         const std::u32string_view flags[] = {U"🇨🇳", U"🇭🇰", U"🇲🇴", U"🇯🇵", U"🇰🇷", U"🇺🇸", U"🇫🇷", U"🇩🇪", U"🇬🇧", U"🇻🇳"};
         return joined({chance.one_in(3) ? Text() : ideographs(chance, 1, 2),
                        Text(flags[chance.below(static_cast<int>(std::size(flags)))])});
     }},
    {"soft hyphens",
     [](Chance& chance) {
         Text name = chance.one_in(2) ? latin_name(chance, [](char32_t vowel) { return Text(1, vowel); })
                                      : ideographs(chance, 2, 4);
         for (int hyphens = chance.between(1, 2); hyphens > 0; --hyphens)
             name.insert(static_cast<std::size_t>(chance.between(1, static_cast<int>(name.size()) - 1)), 1, U'\u00AD');
         return name;
     }},
    {"N'Ko beside Arabic",
     [](Chance& chance) {
         const Text nko = repeated(chance, 2, 5, [&] { return Text(1, chance.in(0x07CA, 0x07EA)); });
         return chance.one_in(2) ? nko : joined({nko, U" ", arabic_words(chance, arabic_letters, 4)});
     }},
    {"right to left with selectors",
     [](Chance& chance) {
         return joined({chance.one_in(2) ? hebrew_word(chance) : arabic_words(chance, arabic_letters, 4),
                        chance.one_in(2) ? Text(1, U'A' + chance.below(26)) : Text(),
                        {chance.of(U"☺☀★♥✈❤⚘")},
                        {chance.of(U"\uFE0E\uFE0F")}});
     }},
    {"pre-base vowels", pre_base_syllables},
    {"right to left with digits or Latin",
     [](Chance& chance) {
         const Text word = arabic_words(chance, arabic_letters, 4);
         const Text digits = repeated(chance, 1, 3, [&] {
             return Text(1, chance.one_in(2) ? U'0' + chance.below(10) : U'\u0660' + chance.below(10));
         });
         const Text latin = latin_name(chance, [](char32_t vowel) { return Text(1, vowel); });
         switch (chance.below(3)) {
             case 0: return joined({word, U" ", digits});
             case 1: return joined({digits, U" ", word});
             default: return joined({word, U" ", latin});
         }
     }},
    {"typed apart", typed_apart},
    {"split beside beyond the BMP", split_beside_beyond_the_bmp, true},
    {"a mark at an end", with_a_mark_at_an_end},
    {"Latin beside ideographs",
     [](Chance& chance) {
         if (chance.one_in(2))
             return joined(
                 {latin_name(chance, [](char32_t vowel) { return Text(1, vowel); }), U" ", ideographs(chance, 1, 2)});
         return joined({ideographs(chance, 1, 3), {static_cast<char32_t>(U'0' + chance.below(10))}});
     }},
};

/// Names that have read back as another name's text, or with a mark twice, in one sheet or beside each other. Every
/// roster holds them in a row of groups, somewhere among its random names.
const char* const named_cases[] = {"ສົມພອນ ແກ້ວ",
                                   "שָׁלוֹם",
                                   "مُحَمَّد",
                                   "Nguye\u0302\u0303n",
                                   "王🇨🇳",
                                   "🇨🇳",
                                   "\u05D1\u05B2",
                                   "می\u200Cخواهم",
                                   "葛\U000E0100飾",
                                   "辻\U000E0100",
                                   "Zhang\u200E 王五",
                                   "ab\u200F 钱七",
                                   "王\u202Bשלום\u202C五",
                                   "甲\u200D乙",
                                   "𠀁",
                                   "𠀀𤭢 اً",
                                   "𠀂𠂈",
                                   "\u06C1\u06C8\u064C",
                                   "丙",
                                   "ก",
                                   "\u0F40\u0F52",
                                   "𮎋",
                                   "\u0631\u0650\u06D2",
                                   "\u05E5\u05B7n",
                                   "\u05E5\u05B9",
                                   "｀",
                                   "A\u2011B",
                                   "\U00020000\uE000",
                                   "བཀྲ་ཤིས་",
                                   "ᠪᠠᠲᠤ",
                                   "ꆈꌠ",
                                   "नमस्ते",
                                   "👣",
                                   "👣\uFE0F",
                                   "ئەمەت",
                                   "A101"};

QString text_of(const Text& text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

/// The form's name cell that the names are fitted into.
const FormObject& name_cell(const Form& form) {
    return form.object("xm1_1");
}

struct Name {
    QString text;
    const char* script;
};

/// `count` names for the groups of a roster, with the named cases at a random place among them. A random name has 2
/// to 12 characters and fits its cell on one line, drawn smaller if need be: one that is far too wide is split over
/// two lines, where a reader might join the halves with a hyphen. A name of a kind that is too wide for one line is
/// up to twice as wide, and as long as a name may be.
std::vector<Name> roster_names(Chance& chance, int count, const Form& form) {
    const QFontMetricsF metrics(layout_font(name_cell(form).style));
    const double widest = 1.6 * exact_pixels(name_cell(form).box).width();
    std::vector<Name> names;
    while (static_cast<int>(names.size()) < count) {
        const Script& script = scripts[chance.below(static_cast<int>(std::size(scripts)))];
        const QString name = text_of(script.name_of(chance));
        const auto characters = name.toUcs4().size();
        const double width = metrics.horizontalAdvance(name);
        if (characters >= 2 && characters <= (script.too_wide ? name_length : 12) && name.size() <= name_length &&
            (script.too_wide ? width > widest && width <= 2 * widest : width <= widest))
            names.push_back({name, script.name});
    }
    const int first = chance.below(count - static_cast<int>(std::size(named_cases)));
    for (std::size_t each = 0; each < std::size(named_cases); ++each)
        names[first + static_cast<int>(each)] = {QString::fromUtf8(named_cases[each]), "named cases"};
    return names;
}

/// The names of `count` rooms: most as a site names them, and now and then one that begins or ends with a mark, has
/// its letters typed apart from their marks, or holds letters wider than a font size.
std::vector<Name> room_names(Chance& chance, int count) {
    std::vector<Name> rooms;
    for (int room = 1; room <= count; ++room) {
        switch (chance.below(6)) {
            case 0:
                rooms.push_back({text_of(with_a_mark_at_an_end(chance)), "room names with a mark at an end"});
                break;
            case 1: rooms.push_back({text_of(typed_apart(chance)), "room names typed apart"}); break;
            case 2: rooms.push_back({QString("கௌௌவ %1").arg(room), "room names in Tamil"}); break;
            default: rooms.push_back({QString("第%1考场").arg(room), "room names"}); break;
        }
        if (rooms.back().text.size() > name_length) rooms.back().text.truncate(name_length);
    }
    return rooms;
}

/// A cell of a group on the printed sheet, in points from the top left corner of its page: its number, its names,
/// and its room's number and name.
struct Cell {
    int page;
    int group;
    std::string column;
    QRectF box;
};

struct SheetLayout {
    QSizeF page_size;  ///< in points
    int page_count;
    double character_width;  ///< the names' font size, in points
    std::vector<Cell> cells;
};

/// Where the sign-in sheet puts the cells of each of `groups` groups, as the print job lays it out on A4:
/// upright where the form fits across, scaled down where it is still too wide, in bands down the page.
SheetLayout sign_in_sheet_layout(const Form& form, int groups) {
    QPageLayout paper(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    const double needed = pixels_across(needed_paper_width(form));
    if (paper.fullRect(QPageLayout::Inch).width() * pixels_per_inch < needed)
        paper.setOrientation(QPageLayout::Landscape);
    const QSizeF paper_pixels = paper.fullRect(QPageLayout::Inch).size() * pixels_per_inch;
    const double scale = std::min(1.0, paper_pixels.width() / needed);
    const DataStore no_rows(form);
    const Pages pages(no_rows, units_down(paper_pixels.height() / scale));
    const int per_column = pages.rows_per_column();
    const int per_page = per_column * form.print.columns;
    const double to_points = scale * 72 / pixels_per_inch;

    SheetLayout layout{paper_pixels * 72 / pixels_per_inch,
                       (groups + per_page - 1) / per_page,
                       layout_font(name_cell(form).style).pixelSize() * to_points,
                       {}};
    for (int group = 1; group <= groups; ++group) {
        const int on_page = (group - 1) % per_page;
        const int in_column = on_page % per_column;
        const int column = on_page / per_column;
        const int detail = in_column / form.rows_per_detail;
        const QPointF origin(pixels_across(form.print.margins.left + column * form.print.column_width),
                             pixels_down(form.print.margins.top + form.bands.header + detail * form.bands.detail));
        for (const FormObject& object : form.objects) {
            if (object.band != Band::Detail || object.kind != FormObject::Kind::Field ||
                object.row_offset != in_column % form.rows_per_detail ||
                !std::set<std::string>{"xh", "xm1", "xm2", "kc", "kcmc"}.contains(object.expression))
                continue;
            const QRectF box = exact_pixels(object.box).translated(origin);
            layout.cells.push_back({(group - 1) / per_page + 1, group, object.expression,
                                    QRectF(box.topLeft() * to_points, box.size() * to_points)});
        }
    }
    return layout;
}

/// A piece of text where a reader found it: a word of pdftotext or a character of mutool.
struct Found {
    int page;
    QPointF at;
    QString text;
    QString word{};  ///< of pdftotext, its characters in the order that they stand in the file
};

struct Reading {
    std::vector<QSizeF> page_sizes;
    std::vector<Found> found;
    QString error;
};

QString run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) return program + " did not finish";
    if (output) *output = process.readAllStandardOutput();
    // qpdf ends with 3 where it mended something and warned of it.
    if (process.exitStatus() != QProcess::NormalExit || (process.exitCode() != 0 && process.exitCode() != 3))
        return program + " failed: " + QString::fromUtf8(process.readAllStandardError());
    return {};
}

/// The characters of a text other than blanks, in an order of their own: a span may carry a line's text in another
/// order than its glyphs' entries give it.
QList<uint> characters_of(const QString& text) {
    QList<uint> characters = text.toUcs4();
    characters.removeAll(U' ');
    std::ranges::sort(characters);
    return characters;
}

/// Whether a character is a mark of an embedding of a direction or of its end, which pdftotext's text puts around a
/// piece that it turns around.
bool is_embedding(char32_t character) {
    return character >= 0x202A && character <= 0x202E;
}

QString without_embeddings(const QString& text) {
    QList<uint> characters = text.toUcs4();
    characters.removeIf([](uint character) { return is_embedding(character); });
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.data()), characters.size());
}

/// The words of the file as pdftotext reads them in the order of the file, each at the middle of its box, with the
/// text that its plain text of -raw gives the word: there, it turns the pieces of a word written from the right
/// around, and puts marks of embeddings around them, which are left out, as they are of the names.
Reading pdftotext_words(const QString& pdf) {
    Reading reading;
    QByteArray xml;
    QByteArray plain;
    reading.error = run("pdftotext", {"-raw", "-bbox", pdf, "-"}, &xml);
    if (reading.error.isEmpty()) reading.error = run("pdftotext", {"-raw", pdf, "-"}, &plain);
    const QList<uint> text = QString::fromUtf8(plain).toUcs4();
    qsizetype next = 0;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        const auto number = [&](const char* name) { return reader.attributes().value(name).toDouble(); };
        if (reader.name() == u"page") {
            reading.page_sizes.emplace_back(number("width"), number("height"));
        } else if (reader.name() == u"word") {
            const QPointF middle((number("xMin") + number("xMax")) / 2, (number("yMin") + number("yMax")) / 2);
            const QString word = reader.readElementText();
            // The plain text gives the words in the same order, each with its characters, and a blank, a line's end
            // or nothing between two; a word may begin with a blank of its own.
            const QList<uint> characters = characters_of(without_embeddings(word));
            const auto end_from = [&](qsizetype start) {
                qsizetype end = start;
                for (qsizetype left = without_embeddings(word).toUcs4().size(); end < text.size() && left > 0; ++end)
                    left -= !is_embedding(text[end]);
                while (end < text.size() && is_embedding(text[end])) ++end;
                return end;
            };
            const auto piece = [&](qsizetype start, qsizetype end) {
                return QString::fromUcs4(reinterpret_cast<const char32_t*>(text.data() + start), end - start);
            };
            const auto is_between = [&](qsizetype at) {
                return at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\f');
            };
            qsizetype start = next;
            while (is_between(start) && characters_of(piece(start, end_from(start))) != characters) ++start;
            next = end_from(start);
            const QString read = piece(start, next);
            reading.found.push_back(
                {static_cast<int>(reading.page_sizes.size()), middle, without_embeddings(read), word});
        }
    }
    if (reader.hasError() && reading.error.isEmpty()) reading.error = "pdftotext's words: " + reader.errorString();
    return reading;
}

/// The text of an attribute of mutool's, which writes a character that XML doesn't allow as a reference too.
QString unescaped(QStringView attribute) {
    QString text;
    for (qsizetype at = 0; at < attribute.size();) {
        const qsizetype end = attribute.indexOf(u';', at);
        if (attribute[at] != u'&' || end < 0) {
            text += attribute[at++];
            continue;
        }
        const QStringView entity = attribute.sliced(at + 1, end - at - 1);
        static const std::map<QString, QString> named = {
            {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
        if (entity.startsWith(u'#')) {
            const bool is_hex = entity.size() > 1 && (entity[1] == u'x' || entity[1] == u'X');
            const char32_t character = entity.sliced(is_hex ? 2 : 1).toUInt(nullptr, is_hex ? 16 : 10);
            text += QString::fromUcs4(&character, 1);
        } else if (const auto known = named.find(entity.toString()); known != named.end()) {
            text += known->second;
        }
        at = end + 1;
    }
    return text;
}

/// The characters of the file as mutool reads them, each a little above its baseline.
Reading mutool_characters(const QString& pdf) {
    Reading reading;
    QByteArray xml;
    reading.error = run("mutool", {"draw", "-q", "-F", "stext", "-o", "-", pdf}, &xml);
    static const QRegularExpression element(R"(<(page|char) ([^>]*)>)");
    static const QRegularExpression attribute(R"re(([a-z]+)="([^"]*)")re");
    for (const QRegularExpressionMatch& found : element.globalMatch(QString::fromUtf8(xml))) {
        std::map<QString, QString> attributes;
        for (const QRegularExpressionMatch& each : attribute.globalMatch(found.capturedView(2)))
            attributes[each.captured(1)] = each.captured(2);
        if (found.capturedView(1) == u"page") {
            reading.page_sizes.emplace_back(attributes["width"].toDouble(), attributes["height"].toDouble());
            continue;
        }
        // The corners of the character's box: upper left, upper right, lower left, lower right.
        const QStringList quad = attributes["quad"].split(' ');
        if (quad.size() != 8) {
            reading.error = "mutool gave a character without its box";
            break;
        }
        // Across, the middle of the box; down, a quarter of the box's height above the baseline: the box of a font
        // with deep stacks, as Tibetan's is, reaches far below its line, and its middle may fall into the next one.
        const double height = quad[7].toDouble() - quad[1].toDouble();
        const QPointF middle((quad[0].toDouble() + quad[6].toDouble()) / 2, attributes["y"].toDouble() - height / 4);
        reading.found.push_back({static_cast<int>(reading.page_sizes.size()), middle, unescaped(attributes["c"])});
    }
    return reading;
}

/// The file with every /ActualText span made a span that readers pass over, so that each glyph reads as its entry in
/// the font's map, as mutool reads it. The streams are written out plain for that, and the key keeps its length.
QString without_spans(const QString& pdf, QString* error) {
    const QString plain = pdf + ".plain.pdf";
    *error = run("qpdf", {"--stream-data=uncompress", "--object-streams=disable", pdf, plain});
    QFile file(plain);
    if (!error->isEmpty() || !file.open(QIODevice::ReadWrite)) return plain;
    QByteArray bytes = file.readAll();
    bytes.replace("/ActualText", "/ActualTexz");
    file.seek(0);
    file.write(bytes);
    return plain;
}

bool is_number(const QString& text) {
    return !text.isEmpty() && std::ranges::all_of(text, [](QChar character) { return character.isDigit(); });
}

bool is_name(const Cell& cell) {
    return cell.column == "xm1" || cell.column == "xm2";
}

/// What each cell reads, in the order found. The numbers of a group and its room are read where they stand in their
/// cells, and a room's name in its cell. A piece of a name may stand outside the name's cell: a mark that has no
/// width of its own, such as a dagesh on the last letter of a word from the right, can start almost a character's
/// width beside its letter, and the lower part of a deep Tibetan stack reaches into the cell below. Both readers give
/// a text's pieces one after the other, as the text was drawn, and the names of two cells stand a line apart: a
/// piece outside the cells that follows a name's piece by less than most of a line counts for that name. Any other
/// piece counts for the nearest name's cell within a character's width across and a little up or down.
std::vector<QString> read_cells(const SheetLayout& layout, const Reading& reading,
                                QString Found::*text = &Found::text) {
    std::vector<QString> texts(layout.cells.size());
    const double reach = layout.character_width;
    std::size_t previous = layout.cells.size();
    QPointF previous_at;
    for (const Found& found : reading.found) {
        std::size_t nearest = layout.cells.size();
        double distance = 1e9;
        for (std::size_t each = 0; each < layout.cells.size(); ++each) {
            const Cell& cell = layout.cells[each];
            if (cell.page != found.page) continue;
            if (!is_name(cell)) {
                if (!cell.box.contains(found.at) || (cell.column != "kcmc" && !is_number(found.text))) continue;
                nearest = each;
                distance = -1;
                break;
            }
            const double across = std::max({cell.box.left() - found.at.x(), 0.0, found.at.x() - cell.box.right()});
            const double down = std::max({cell.box.top() - found.at.y(), 0.0, found.at.y() - cell.box.bottom()});
            if (across <= reach && down <= 2 && across + down < distance) {
                distance = across + down;
                nearest = each;
            }
        }
        const bool follows_a_name = previous < texts.size() && is_name(layout.cells[previous]) &&
                                    layout.cells[previous].page == found.page &&
                                    std::abs(found.at.y() - previous_at.y()) < 0.75 * reach &&
                                    std::abs(found.at.x() - previous_at.x()) < 2 * reach;
        // A piece that stands inside a name's cell is that name's.
        if (distance > 0 && follows_a_name) nearest = previous;
        if (nearest < texts.size()) texts[nearest] += found.*text;
        previous = nearest;
        previous_at = found.at;
    }
    return texts;
}

/// The characters of a name that the sheet draws with a font that has them. Where the layout finds no font with a
/// character, it draws glyph 0, a box, or a blank in place of a mark that draws nothing; such a glyph names no
/// character. Its character may still read back, as part of a span that carries the name's text; it is then
/// neither required nor wrong, as long as it reads no more often than the name holds it.
std::set<char32_t> drawn_characters(const QString& name, const QFont& font) {
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine().setLineWidth(1e6);
    layout.endLayout();
    std::set<char32_t> drawn;
    for (qsizetype at = 0; at < name.size();) {
        const char32_t character = name.sliced(at).toUcs4().front();
        const int length = QChar::requiresSurrogates(character) ? 2 : 1;
        for (const QGlyphRun& run : layout.glyphRuns(static_cast<int>(at), length)) {
            if (run.rawFont().supportsCharacter(character)) drawn.insert(character);
        }
        at += length;
    }
    return drawn;
}

QString hex(char32_t character) {
    return "U+" + QString("%1").arg(static_cast<uint>(character), 4, 16, QChar('0')).toUpper();
}

QString code_points(const QString& text) {
    QStringList points;
    for (const char32_t character : text.toUcs4()) points << hex(character).sliced(2);
    return "\"" + text + "\" [" + points.join(' ') + "]";
}

/// Why `read` is not the name's own text, or empty where it is. Both are compared as collections of characters,
/// since readers give a word written from the right in the order of its glyphs, and without blanks, which readers
/// add or leave out between words. A drawn character must read as often as the name holds it; one that isn't drawn
/// at most as often; any other character, a tab too, is another name's or none's.
QString fault_of(const QString& name, const QString& read, const std::set<char32_t>& drawn) {
    std::map<char32_t, int> held;
    std::map<char32_t, int> found;
    for (const char32_t character : name.toUcs4()) held[character] += character != U' ';
    for (const char32_t character : read.toUcs4()) found[character] += character != U' ';
    QStringList faults;
    for (const auto& [character, count] : found) {
        if (count > 0 && !held.contains(character)) faults << hex(character) + " read, of no name";
    }
    for (const auto& [character, count] : held) {
        const int read_count = found.contains(character) ? found.at(character) : 0;
        const bool is_drawn = drawn.contains(character);
        if (read_count > count || (is_drawn && read_count < count)) {
            faults << QString("%1 %2, read %3 times of %4")
                          .arg(hex(character), is_drawn ? "drawn" : "not drawn")
                          .arg(read_count)
                          .arg(count);
        }
    }
    return faults.join(", ");
}

/// Why `read`, which holds the name's characters, doesn't hold them in the order typed, or empty where it does. The
/// characters that aren't drawn and blanks are left out of both, and marks may stand in the order that Unicode holds
/// for the same.
QString order_fault_of(const QString& name, const QString& read, const std::set<char32_t>& drawn) {
    const auto drawn_in_order = [&](const QString& text) {
        QList<uint> characters = text.toUcs4();
        characters.removeIf([&](uint character) { return character == U' ' || !drawn.contains(character); });
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.data()), characters.size())
            .normalized(QString::NormalizationForm_D);
    };
    return drawn_in_order(name) == drawn_in_order(read) ? QString() : "not in the order typed";
}

struct Figures {
    int names = 0;
    int exact = 0;
    int wrong_in_pdftotext = 0;
    int out_of_order_in_pdftotext = 0;  ///< of those, names whose characters all read, in another order
    int checked_with_mutool = 0;
    int wrong_in_mutool = 0;
    int sheets_not_saved = 0;
    int pages = 0;
    std::map<std::string, std::pair<int, int>> of_script{};  ///< names and those read wrong
};

std::vector<std::uint32_t> seeds() {
    const QString listed = qEnvironmentVariable(seeds_variable);
    if (listed.isEmpty()) return default_seeds;
    std::vector<std::uint32_t> chosen;
    for (const QString& part : listed.split(',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split('-');
        for (std::uint32_t seed = ends.front().trimmed().toUInt(); seed <= ends.back().trimmed().toUInt(); ++seed)
            chosen.push_back(seed);
    }
    return chosen;
}

using RandomRosters = Site;

TEST_F(RandomRosters, EveryNameOnASignInSheetReadsBackAsItsOwnCharacters) {
    const auto started = std::chrono::steady_clock::now();
    const Form form = d_cqxs_dy(1);
    const QFont font = layout_font(name_cell(form).style);
    const QFont room_font = layout_font(form.object("kcmc_1").style);
    const std::vector<std::uint32_t> chosen = seeds();
    QStringList seed_list;
    for (const std::uint32_t seed : chosen) seed_list << QString::number(seed);
    const std::string rerun = std::string(seeds_variable) + "=" + seed_list.join(',').toStdString();
    std::cout << "random rosters of seeds " << seed_list.join(',').toStdString() << " (" << rerun << " repeats them)\n";

    Figures figures;
    // Only the first faults of a roster are told in full; the figures count them all.
    constexpr int faults_told = 15;
    for (const std::uint32_t seed : chosen) {
        Chance chance(seed);
        const int groups = chance.between(50, 200);
        const std::vector<Name> names = roster_names(chance, 2 * groups, form);
        const std::vector<Name> rooms = room_names(chance, groups);
        const std::string roster = "seed " + std::to_string(seed) + " (" + seeds_variable + "=" + std::to_string(seed) +
                                   " repeats it), " + std::to_string(groups) + " groups";

        sql("delete from t_pavex");
        prepare({groups}, groups);
        std::string statement = "update t_pavex set kc1 = xh";
        for (const int half : {0, 1}) {
            statement += std::string(", xm") + (half ? "2" : "1") + " = case xh";
            for (int group = 1; group <= groups; ++group) {
                statement += " when " + std::to_string(group) + " then '" +
                             names[2 * (group - 1) + half].text.toStdString() + "'";
            }
            statement += " end";
        }
        sql(statement);
        std::string room_rows;
        for (int room = 1; room <= groups; ++room) {
            room_rows +=
                (room > 1 ? ", (" : "(") + std::to_string(room) + ", '" + rooms[room - 1].text.toStdString() + "')";
        }
        sql("delete from t_kcxx");
        sql("insert into t_kcxx (xh, kcmc) values " + room_rows);
        start();

        const QString pdf = root.filePath(QString("sheet-%1.pdf").arg(seed));
        printed_sign_in_sheet(pdf);
        const QString told = said();
        figures.names += static_cast<int>(names.size() + rooms.size());
        if (!QFile::exists(pdf)) {
            ++figures.sheets_not_saved;
            ADD_FAILURE() << roster << ": the sheet was not saved: " << told.toStdString();
            continue;
        }
        const SheetLayout layout = sign_in_sheet_layout(form, groups);
        const Reading by_pdftotext = pdftotext_words(pdf);
        QString error;
        const QString plain = without_spans(pdf, &error);
        const Reading without_spans_by_pdftotext = error.isEmpty() ? pdftotext_words(plain) : Reading{};
        const Reading by_mutool = mutool_characters(pdf);
        for (const QString& failed : {by_pdftotext.error, error, without_spans_by_pdftotext.error, by_mutool.error})
            ASSERT_TRUE(failed.isEmpty()) << roster << ": " << failed.toStdString();
        figures.pages += static_cast<int>(by_pdftotext.page_sizes.size());
        // The cells are where this test puts them only on pages of the size and number that it expects, and where
        // each group's number reads back in its own cell.
        ASSERT_EQ(static_cast<int>(by_pdftotext.page_sizes.size()), layout.page_count) << roster;
        for (const QSizeF& size : by_pdftotext.page_sizes) {
            ASSERT_NEAR(size.width(), layout.page_size.width(), 0.5) << roster;
            ASSERT_NEAR(size.height(), layout.page_size.height(), 0.5) << roster;
        }
        if (!told.isEmpty()) ADD_FAILURE() << roster << ": printing told " << told.toStdString();

        const std::vector<QString> read = read_cells(layout, by_pdftotext);
        const std::vector<QString> words = read_cells(layout, by_pdftotext, &Found::word);
        const std::vector<QString> words_without_spans = read_cells(layout, without_spans_by_pdftotext, &Found::word);
        const std::vector<QString> read_by_mutool = read_cells(layout, by_mutool);
        int told_here = 0;
        int numbers_elsewhere = 0;
        for (const Found& found : by_pdftotext.found) {
            EXPECT_FALSE(found.text.contains('\t'))
                << roster << ", page " << found.page << ": a tab in " << code_points(found.text).toStdString();
        }
        for (std::size_t each = 0; each < layout.cells.size(); ++each) {
            const Cell& cell = layout.cells[each];
            const std::string where = roster + ", page " + std::to_string(cell.page) + ", group " +
                                      std::to_string(cell.group) + ", " + cell.column;
            if (!is_name(cell) && cell.column != "kcmc") {
                // A group's number, and its room's, which is the same here, read where their cells are.
                if (read[each] != QString::number(cell.group) && numbers_elsewhere++ == 0) {
                    ADD_FAILURE() << where << " reads " << code_points(read[each]).toStdString()
                                  << ": the cells are not where this test finds them, or digits don't read back";
                }
                continue;
            }
            const auto& [typed, script] =
                cell.column == "kcmc" ? rooms[cell.group - 1] : names[2 * (cell.group - 1) + (cell.column == "xm2")];
            // The sheet draws a letter typed apart from its marks, and keeps it in its text, as they compose.
            const QString name = drawn_form(typed);
            const std::set<char32_t> drawn = drawn_characters(name, cell.column == "kcmc" ? room_font : font);
            QString in_pdftotext = fault_of(without_embeddings(name), read[each], drawn);
            if (in_pdftotext.isEmpty()) {
                in_pdftotext = order_fault_of(without_embeddings(name), read[each], drawn);
                figures.out_of_order_in_pdftotext += !in_pdftotext.isEmpty();
            }
            // mutool reads each glyph's entry in the font's map and passes over the spans that carry a text of their
            // own: it is asked where pdftotext reads the cell's characters the same without them.
            const bool spans_matter = characters_of(words_without_spans[each]) != characters_of(words[each]);
            const QString in_mutool = spans_matter ? QString() : fault_of(name, read_by_mutool[each], drawn);
            figures.checked_with_mutool += !spans_matter;
            figures.wrong_in_pdftotext += !in_pdftotext.isEmpty();
            figures.wrong_in_mutool += !in_mutool.isEmpty();
            figures.of_script[script].first += 1;
            if (in_pdftotext.isEmpty() && in_mutool.isEmpty()) {
                ++figures.exact;
                continue;
            }
            figures.of_script[script].second += 1;
            if (++told_here <= faults_told) {
                ADD_FAILURE() << where << ": " << code_points(name).toStdString() << " reads "
                              << (in_pdftotext.isEmpty() ? ""
                                                         : "in pdftotext " + code_points(read[each]).toStdString() +
                                                               ": " + in_pdftotext.toStdString() + "; ")
                              << (in_mutool.isEmpty() ? ""
                                                      : "in mutool " + code_points(read_by_mutool[each]).toStdString() +
                                                            ": " + in_mutool.toStdString());
            }
        }
        EXPECT_EQ(numbers_elsewhere, 0) << roster << ": groups whose number doesn't read in its cell";
        if (told_here > faults_told)
            ADD_FAILURE() << roster << ": " << told_here - faults_told << " more names read wrong";
        QFile::remove(plain);
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int wrong = figures.names - figures.exact;
    std::cout << "random rosters of seeds " << seed_list.join(',').toStdString() << ": " << chosen.size() << " sheets, "
              << figures.pages << " pages, " << figures.names << " names, " << figures.exact << " exact, " << wrong
              << " wrong (" << figures.wrong_in_pdftotext << " in pdftotext, " << figures.out_of_order_in_pdftotext
              << " of them in another order, " << figures.wrong_in_mutool << " in mutool of "
              << figures.checked_with_mutool << " checked with it, " << figures.sheets_not_saved
              << " sheets not saved), " << seconds << " s\nwrong of names by script:";
    for (const auto& [script, counts] : figures.of_script)
        std::cout << " " << script << " " << counts.second << "/" << counts.first << ";";
    std::cout << "\n";
    EXPECT_EQ(wrong, 0) << rerun;
}

}  // namespace
}  // namespace pavex
