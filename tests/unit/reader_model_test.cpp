// The reader held to the model of reader_model.h on generated inputs, cut
// into generated reads. A failing case is shrunk and shown with the seed
// that makes it again.
//
// EXERCICIOS_MODEL_ITERATIONS sets how many cases are run (default 1500),
// EXERCICIOS_MODEL_SEED the seed of the first (default 1); case i has the
// seed plus i as its own seed.
#include "reader_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using reader_model::Input;
using reader_model::Outcome;
constexpr std::size_t block = common::Reader::block_size;
constexpr int ctrl_z = 0x1A;

// splitmix64: the same sequence from the same seed with every compiler and
// library, which a standard distribution does not promise.
class Random {
public:
    // A test case gets a generator of its own, seeded with its own seed, so one case can be made
    // again without running those before it.
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        // The state moves on by an odd constant and wraps modulo 2^64, which unsigned arithmetic
        // defines; the lines below only mix a copy, so the state itself stays a plain counter.
        std::uint64_t z = (state_ += UINT64_C(0x9E3779B97F4A7C15));
        z = (z ^ (z >> 30U)) * UINT64_C(0xBF58476D1CE4E5B9);
        z = (z ^ (z >> 27U)) * UINT64_C(0x94D049BB133111EB);
        return z ^ (z >> 31U);
    }
    // From lo to hi, both included; the bias of the modulo is of no matter here.
    std::size_t between(std::size_t lo, std::size_t hi)
    {
        // lo must not be above hi, and the range must not be the whole of 64 bits, or the divisor
        // would wrap to 0. With lo 7 and hi 9 the divisor is 3, so the result is 7, 8 or 9.
        return lo + static_cast<std::size_t>(next() % (hi - lo + 1));
    }
    // 0 never comes true, since the draw starts at 1, and 100 always does; generated_pieces relies
    // on the first for its inputs without faults.
    bool chance(std::size_t percent) { return between(1, 100) <= percent; }
    template <typename T, std::size_t n>
    const T& pick(const T (&items)[n])
    {
        return items[between(0, n - 1)];
    }

private:
    std::uint64_t state_;
};

// A piece of an input: text, repeated.
struct Piece {
    std::string text;
    // Kept as a count rather than written out, so that reductions can halve a long run in one
    // step.
    std::size_t repeat = 1;

    std::size_t size() const { return text.size() * repeat; }
};

// A generated case: its pieces, the reads that deliver them, and how the
// input ends. cuts need not fit the input; covering() fits them.
struct Case {
    std::vector<Piece> pieces;
    std::vector<std::size_t> cuts;
    int end_error = 0;
    int end_byte = common::Reader::no_end_byte;
};

// The one way from a case to what the model and the reader are given; shrunk cases pass through
// here as well, so a change to a case may leave its cuts not fitting.
Input input_of(const Case& c)
{
    Input input;
    for (const Piece& piece : c.pieces) {
        if (piece.text.size() == 1) {
            input.bytes.append(piece.repeat, piece.text[0]);  // most runs: at once
            continue;
        }
        for (std::size_t k = 0; k < piece.repeat; ++k) {
            input.bytes += piece.text;
        }
    }
    // The model adds up cuts until they pass the deciding byte, without looking for the end of the
    // list, so cuts that fell short of the input would take it out of bounds.
    input.cuts = reader_model::covering(c.cuts, input.bytes.size());
    input.end_error = c.end_error;
    input.end_byte = c.end_byte;
    return input;
}

// The reader's block, and after it bytes that stop a scan that runs past
// it. Both hold a byte that no generated input holds.
struct GuardedBlock {
    // The order of the two members matters: the guard has to lie behind the block in memory to be
    // met by a scan that leaves it.
    common::Reader::Block block;
    char guard[64];
};
// Being neither blank, sign nor digit, it ends a scan over any of these, and so a scan too long
// shows up as a wrong outcome.
constexpr char fill = '\xEE';

struct Comparison {
    Outcome model;
    Outcome reader;
    // Compares the states after all seven reads and both counts of calls. The model leaves
    // calls_after_end at 0, so a reader that reads once more after the end disagrees even when its
    // numbers are right.
    bool agree() const { return model == reader; }
};

// Guard and block are filled anew for each comparison, so nothing of an earlier case can sway this
// one. It also leaves reader_model::delivery as this run ended it, which one of the tallies in the
// test looks at.
Comparison compare(const Input& input, GuardedBlock& space)
{
    std::memset(space.guard, fill, sizeof space.guard);
    return {reader_model::model(input), reader_model::run(input, space.block, fill)};
}

// piece may equal the number of pieces, which gives the size of the whole input; size_of uses
// this.
std::size_t offset_of(const Case& c, std::size_t piece)
{
    std::size_t offset = 0;
    for (std::size_t k = 0; k < piece; ++k) {
        offset += c.pieces[k].size();
    }
    return offset;
}

std::size_t size_of(const Case& c) { return offset_of(c, c.pieces.size()); }

// Lengths of runs: around 8 bytes (the reader's word), around 64, and
// sometimes around a block or two.
std::size_t run_length(Random& random)
{
    // Each of 8, 16 and 24 with the lengths one below and one above, where a scan by whole words
    // passes to its remaining bytes.
    static const std::size_t near_eight[] = {7, 8, 9, 15, 16, 17, 23, 24, 25};
    // The cases are weights out of 16: half the runs are 1 to 4 bytes or next to a multiple of 8,
    // and three in 16 are drawn from ranges that reach past a block, the last being the default.
    switch (random.between(0, 15)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return random.between(1, 4);
        case 4:
        case 5:
        case 6:
        case 7:
            return random.pick(near_eight);
        case 8:
        case 9:
            return random.between(1, 24);
        case 10:
            return random.between(62, 66);
        case 11:
        case 12:
            return random.between(1, 300);
        case 13:
            return random.between(block - 9, block + 9);
        case 14:
            return random.between(2 * block - 9, 2 * block + 9);
        default:
            return random.between(1, 3 * block);
    }
}

constexpr std::string_view blanks = " \t\n\v\f\r";

// Bytes that are neither blank, sign nor digit: NUL, Ctrl-Z, the bytes next
// to the digits and the signs, letters, control bytes and bytes from 0x80 up.
const char others[] = {'\0', '\x1A', '\x1A', ':',    '/',    ',',    '*',    'a',    'x',    'e',
                       '.',  '\x1B', '\x7F', '\x80', '\x85', '\xA0', '\xFF', '\x19', '\x1C', '\x0E'};

// Numbers on both sides of each bound, and some that a careless sum would get wrong: 4294967296 is
// 0 when cut to 32 bits, and 18446744073709551616 is 0 even in 64, where both must give INT32_MAX.
// 9999999999 is the largest with ten digits and 10000000000 the smallest with eleven, the two
// sides of the length test in saturated.
const char* const bound_numbers[] = {"2147483647",  "2147483648",  "2147483646",  "-2147483648",
                                     "-2147483649", "-2147483647", "+2147483647", "4294967295",
                                     "4294967296",  "9999999999",  "10000000000", "21474836470",
                                     "214748364",   "-0",          "+0",          "99999999999999999999",
                                     "2147483657",  "3000000000",  "-4294967297", "18446744073709551616"};

Piece blank_run(Random& random)
{
    if (random.chance(85)) {
        // The order of the draws is part of what a seed means. Within braces they are made from
        // left to right, byte first and length second; as arguments in parentheses their order
        // would be up to the compiler.
        return {std::string(1, blanks[random.between(0, blanks.size() - 1)]), run_length(random)};
    }
    std::string mixed;
    for (std::size_t k = random.between(1, 20); k > 0; --k) {
        mixed += blanks[random.between(0, blanks.size() - 1)];
    }
    // Repeated once, so that reductions can drop single bytes of the mixture.
    return {mixed};
}

Piece sign(Random& random) { return {random.chance(50) ? "-" : "+"}; }

// In front of digits these are leading zeros: 24 of them and then 12 must still read as 12,
// although the number is 26 digits long.
Piece zeros(Random& random) { return {"0", run_length(random)}; }

// Up to 12 digits, so that some numbers pass the bounds by their length alone. Zeros are made more
// frequent, about 37 in 100, which gives more numbers with zeros at the front or inside.
Piece digits(Random& random)
{
    std::string text;
    for (std::size_t k = random.between(1, 12); k > 0; --k) {
        text += random.chance(30) ? '0' : static_cast<char>('0' + random.between(0, 9));
    }
    return {text};
}

Piece bound_number(Random& random) { return {random.pick(bound_numbers)}; }

Piece other(Random& random)
{
    // Mostly a single byte, as the first one already stops a read. 0x1A stands twice among the 20
    // in others, so it comes up twice as often as any other byte there.
    return {std::string(1, random.pick(others)), random.chance(80) ? 1 : run_length(random)};
}

std::vector<Piece> generated_pieces(Random& random)
{
    std::vector<Piece> pieces;
    std::size_t size = 0;
    const auto add = [&pieces, &size](Piece piece) {
        // The size is taken before the move, which may leave the piece's text empty.
        size += piece.size();
        pieces.push_back(std::move(piece));
    };
    // Checked only before a round of the loops below, so the last round may carry the input past
    // it; it bounds the growth and is not an exact limit.
    constexpr std::size_t most = 4 * block;
    if (random.chance(25)) {
        // Pieces in any order.
        Piece (*const kinds[])(Random&) = {blank_run, blank_run, blank_run,    zeros, sign,
                                           digits,    digits,    bound_number, other};
        for (std::size_t k = random.between(1, 24); k > 0 && size < most; --k) {
            add(random.pick(kinds)(random));
        }
        return pieces;
    }
    // Numbers between runs of blanks, as the programs get them, now and then
    // with a byte that stops the reads.
    const std::size_t fault_chances[] = {0, 3, 10};
    // Drawn once for the whole input: a third of these inputs get no fault from it, and so have a
    // good chance of giving all seven numbers.
    const std::size_t fault_chance = random.pick(fault_chances);
    // Mostly enough numbers for the seven reads or nearly so; the shorter inputs make the later
    // reads meet the end.
    for (std::size_t k = random.chance(80) ? random.between(5, 10) : random.between(1, 4); k > 0 && size < most; --k) {
        // One time in ten there is no blank between two numbers: 12 and 34 then read as 1234,
        // while 12 and -5 still read as two numbers, the sign ending the first.
        if (pieces.empty() ? random.chance(50) : random.chance(90)) {
            for (std::size_t runs = random.between(1, 2); runs > 0; --runs) {
                add(blank_run(random));
            }
        }
        if (random.chance(fault_chance)) {
            // A sign here may come before another one, as in -+5: the read uses the first, finds
            // no digit and fails at the second.
            add(random.chance(70) ? other(random) : sign(random));
        }
        if (random.chance(20)) {
            add(bound_number(random));  // some with a sign of their own
            continue;
        }
        if (random.chance(30)) {
            add(sign(random));
        }
        if (random.chance(20)) {
            add(zeros(random));
        }
        add(digits(random));
    }
    if (random.chance(50)) {
        add(blank_run(random));
    }
    if (random.chance(fault_chance)) {
        add(other(random));
    }
    if (random.chance(15)) {
        // The upper end is included, so the byte may also come after the last piece. This goes
        // round add and leaves size as it was, since nothing reads it any more. Without an end
        // byte set, the inserted byte is one that merely stops a read.
        const auto at = static_cast<std::ptrdiff_t>(random.between(0, pieces.size()));
        pieces.insert(pieces.begin() + at, Piece{"\x1A", random.chance(80) ? 1 : run_length(random)});
    }
    return pieces;
}

// Where the reads end: everything in whole blocks, single bytes, sizes near
// 8, long reads each followed by shorter ones, edges at and next to the
// pieces' own edges and inside them, or a mixture.
std::vector<std::size_t> generated_cuts(Random& random, const std::vector<Piece>& pieces, std::size_t size)
{
    std::vector<std::size_t> cuts;
    // The loops below go on until the cuts reach size and may overshoot it; covering trims the
    // excess.
    std::size_t total = 0;
    const auto add = [&](std::size_t cut) {
        cuts.push_back(cut);
        total += cut;
    };
    switch (random.between(0, 5)) {
        case 0:
            // No cuts at all: covering then fills the input with whole blocks.
            break;
        case 1:
            cuts.assign(size, 1);
            break;
        case 2:
            while (total < size) {
                add(random.between(1, 17));
            }
            break;
        case 3:
            while (total < size) {
                // All the lengths are drawn each time although one is used, so every round takes
                // the same number of draws for its long read.
                const std::size_t longs[] = {block, block - 1, random.between(9, block), random.between(9, 200)};
                add(random.pick(longs));
                for (std::size_t k = random.between(1, 30); k > 0; --k) {
                    add(random.chance(70) ? random.between(1, 17) : random.between(1, 100));
                }
            }
            break;
        case 4: {
            std::vector<std::size_t> edges;
            std::size_t start = 0;
            for (const Piece& piece : pieces) {
                if (random.chance(50)) {
                    // From two bytes before the piece to two after its start: a start of 10 gives
                    // 8 to 12. Near the front less is taken away, so the unsigned value cannot go
                    // below 0; a start of 0 gives 0 to 4.
                    edges.push_back(start + random.between(0, 4) - std::min<std::size_t>(start, 2));
                }
                if (random.chance(50)) {
                    edges.push_back(start + random.between(0, piece.size()));
                }
                start += piece.size();
            }
            // The positions of neighbouring pieces can cross, and the loop below turns them into
            // lengths by taking differences, which needs them in rising order. Equal positions and
            // 0 would give empty reads and are passed over.
            std::sort(edges.begin(), edges.end());
            std::size_t previous = 0;
            for (const std::size_t edge : edges) {
                if (edge > previous) {
                    add(edge - previous);
                    previous = edge;
                }
            }
            break;
        }
        default:
            while (total < size) {
                switch (random.between(0, 3)) {
                    case 0:
                        add(1);
                        break;
                    case 1:
                        add(random.between(1, 17));
                        break;
                    case 2:
                        add(random.between(1, 1000));
                        break;
                    default:
                        add(random.between(block - 9, block));
                        break;
                }
            }
            break;
    }
    return cuts;
}

// The draws come in a fixed order from one generator, so one more or one less anywhere changes
// what every later draw gives, and an old seed then no longer makes the same case. end_byte is
// left to the test, which runs each case both ways.
Case generated_case(std::uint64_t seed)
{
    Random random(seed);
    Case c;
    c.pieces = generated_pieces(random);
    c.cuts = generated_cuts(random, c.pieces, size_of(c));
    if (random.chance(25)) {
        const int errors[] = {EIO, EISDIR, EBADF, ENXIO, ECONNRESET};
        c.end_error = random.pick(errors);
    }
    return c;
}

// The cuts after count bytes from offset from are taken out of the input:
// every other byte stays in the read it was in.
std::vector<std::size_t> cuts_without(const std::vector<std::size_t>& cuts, std::size_t size, std::size_t from,
                                      std::size_t count)
{
    // Fitted first, so that the edges below are those of the reads really made.
    std::vector<std::size_t> fitted = reader_model::covering(cuts, size);
    std::vector<std::size_t> result;
    std::size_t edge = 0;
    std::size_t previous = 0;
    for (const std::size_t cut : fitted) {
        edge += cut;
        // An edge before the removed bytes stays, one among them falls back to their start, one
        // after them moves down by count. With reads of 4, 4 and 4, from 3 and count 6, the edges
        // 4, 8 and 12 become 3, 3 and 6: reads of 3 and 3, the middle one gone because it lost all
        // its bytes.
        const std::size_t moved = edge <= from ? edge : (edge < from + count ? from : edge - count);
        if (moved > previous) {
            result.push_back(moved - previous);
            previous = moved;
        }
    }
    return result;
}

using Change = std::function<void(Case&)>;

// Changes that make c smaller, the biggest steps first: no read error, reads
// of whole blocks, a piece dropped, a run shortened at either end, a byte of
// a text dropped, the reads merged two by two, two reads merged.
std::vector<Change> reductions(const Case& c)
{
    // Each change holds its positions by value, worked out for c as it is now, so it may be
    // applied only to an unchanged copy of c.
    std::vector<Change> changes;
    const std::size_t size = size_of(c);
    if (c.end_error != 0) {
        changes.emplace_back([](Case& d) { d.end_error = 0; });
    }
    if (!c.cuts.empty()) {
        changes.emplace_back([](Case& d) { d.cuts.clear(); });
    }
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        changes.emplace_back([i, size, from = offset_of(c, i), bytes = c.pieces[i].size()](Case& d) {
            d.pieces.erase(d.pieces.begin() + static_cast<std::ptrdiff_t>(i));
            d.cuts = cuts_without(d.cuts, size, from, bytes);
        });
    }
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const Piece& piece = c.pieces[i];
        const std::size_t offset = offset_of(c, i);
        // The steps for a run of 13 are 6, 3 and 1. No step is more than half, so a run keeps at
        // least one repeat; removing it altogether is left to the change that drops the piece.
        for (std::size_t less = piece.repeat / 2; less > 0; less /= 2) {
            const std::size_t bytes = less * piece.text.size();
            // Both ends give the same bytes when the text is a single character, but they take
            // them out of different reads, and the failure may hang on where the reads end.
            const auto shortened = [i, size, less, bytes](std::size_t from) {
                return Change([=](Case& d) {
                    d.pieces[i].repeat -= less;
                    d.cuts = cuts_without(d.cuts, size, from, bytes);
                });
            };
            changes.push_back(shortened(offset));                         // at its start
            changes.push_back(shortened(offset + piece.size() - bytes));  // at its end
        }
        // A text of one byte is not emptied here, since dropping its piece does the same.
        if (piece.repeat == 1 && piece.text.size() > 1) {
            for (std::size_t k = 0; k < piece.text.size(); ++k) {
                changes.emplace_back([i, k, size, from = offset + k](Case& d) {
                    d.pieces[i].text.erase(k, 1);
                    d.cuts = cuts_without(d.cuts, size, from, 1);
                });
            }
        }
    }
    // Counted after fitting, because c.cuts may be empty or too long while the input is still
    // delivered in many reads. With two reads, merging in pairs would be the same as the single
    // merge below.
    const std::size_t reads = reader_model::covering(c.cuts, size).size();
    if (reads > 2) {
        changes.emplace_back([size](Case& d) {
            const std::vector<std::size_t> fitted = reader_model::covering(d.cuts, size);
            d.cuts.clear();
            for (std::size_t k = 0; k < fitted.size(); k += 2) {
                // Reads of 1, 2, 3, 4 and 5 become 3, 7 and 5, an odd last one staying alone. A
                // sum above a block is cut back to a block by covering.
                d.cuts.push_back(k + 1 < fitted.size() ? fitted[k] + fitted[k + 1] : fitted[k]);
            }
        });
    }
    // There is one such change for each pair of neighbours, each costing a full comparison when
    // tried, so they are left out while the reads are still over 1000.
    for (std::size_t i = 0; reads <= 1000 && i + 1 < reads; ++i) {
        changes.emplace_back([i, size](Case& d) {
            // i counts fitted reads, so the copy's cuts must be fitted before they are indexed.
            d.cuts = reader_model::covering(d.cuts, size);
            d.cuts[i] += d.cuts[i + 1];
            d.cuts.erase(d.cuts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        });
    }
    return changes;
}

// Takes the first change that keeps c failing, again and again while there
// is one, within a bound on the cases tried.
Case shrunk(Case c, GuardedBlock& space)
{
    // Counts comparisons, and is looked at only between rounds, so a round under way is finished
    // first. c is replaced only by a case that differs too, so whatever ends the search, the
    // result still fails.
    int tried = 0;
    for (bool took = true; took && tried < 20000;) {
        took = false;
        for (const Change& change : reductions(c)) {
            Case d = c;
            change(d);
            ++tried;
            if (!compare(input_of(d), space).agree()) {
                c = std::move(d);
                took = true;
                // The remaining changes were made for the old c and their positions may no longer
                // hold, so the list is built anew, starting again from the biggest steps.
                break;
            }
        }
    }
    return c;
}

std::string shown(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // The place in this list is also the place of the letter in the string below: a vertical
        // tab is at 2, which gives v. NUL is not in the list, as the view ends before the
        // literal's own, so it is written in hex.
        const std::size_t special = std::string_view("\t\n\v\f\r\\\"").find(c);
        if (special != std::string_view::npos) {
            out += '\\';
            out += "tnvfr\\\""[special];
        } else if (c >= ' ' && c <= '~') {
            out += c;
        } else {
            // Four characters and the closing NUL fit. The byte goes through unsigned char because
            // a negative char would widen to eight hex digits: 0x80 would become FFFFFF80.
            char hex[8];
            (void)std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += hex;
        }
    }
    return out;
}

std::string described(const Case& c)
{
    // The fitted cuts are shown, not those of the case, so the text gives the reads as they were
    // delivered.
    const Input input = input_of(c);
    std::string text = "input, ";
    text.append(std::to_string(input.bytes.size())).append(" bytes:");
    for (const Piece& piece : c.pieces) {
        text.append(" ");
        if (piece.repeat > 1) {
            text.append(std::to_string(piece.repeat)).append(" x ");
        }
        text.append("\"").append(shown(piece.text)).append("\",");
    }
    text.append("\nreads:");
    for (std::size_t i = 0; i < input.cuts.size();) {
        // Equal neighbours are put together: reads of 8, 8, 8 and 3 are shown as 3 x 8, 3.
        std::size_t same = 1;
        while (i + same < input.cuts.size() && input.cuts[i + same] == input.cuts[i]) {
            ++same;
        }
        text.append(" ");
        if (same > 1) {
            text.append(std::to_string(same)).append(" x ");
        }
        text.append(std::to_string(input.cuts[i])).append(",");
        i += same;
    }
    if (c.end_error != 0) {
        text.append(" then a read error, errno ").append(std::to_string(c.end_error));
    } else {
        text.append(" then end of input");
    }
    text.append(c.end_byte == ctrl_z ? "\nend byte: 0x1A\n" : "\nend byte: none\n");
    return text;
}

std::uint64_t setting(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, error] = std::from_chars(text, end, value);
    // The whole text has to be a number that fits 64 bits: -1, an overflow and 1500x are all
    // refused. The failure is recorded without ending the test, which goes on with the fallback
    // but cannot pass.
    if (error != std::errc() || ptr != end) {
        ADD_FAILURE() << name << " is not a number: " << text;
        return fallback;
    }
    return value;
}

TEST(ReaderModel, AgreesWithTheReaderOnEveryCase)
{
    const std::uint64_t iterations = setting("EXERCICIOS_MODEL_ITERATIONS", 1500);
    const std::uint64_t seed = setting("EXERCICIOS_MODEL_SEED", 1);
    ASSERT_GT(iterations, 0U) << "EXERCICIOS_MODEL_ITERATIONS=0 runs nothing";
    // One space on the heap serves all the cases, since it holds a full block and every comparison
    // fills it again.
    const auto space = std::make_unique<GuardedBlock>();

    // What the cases came to, so that a generator gone wrong cannot pass
    // having tried little.
    struct Seen {
        const char* what;
        bool (*in)(const Input&, const Outcome&);
        std::size_t times = 0;
    } seen[] = {
        {"seven numbers read", [](const Input&, const Outcome& o) { return !o.after.back().failed; }},
        {"a failure within the five", [](const Input&, const Outcome& o) { return o.after[4].failed; }},
        {"a number at a bound",
         [](const Input&, const Outcome& o) {
             return std::any_of(o.after.begin(), o.after.end(), [](const reader_model::State& s) {
                 return s.value == INT32_MAX || s.value == INT32_MIN;
             });
         }},
        {"a read error kept", [](const Input&, const Outcome& o) { return o.after.back().read_error != 0; }},
        {"an end byte delivered",
         [](const Input&, const Outcome&) { return reader_model::delivery.end_byte_delivered; }},
        {"more than a block taken",
         [](const Input& i, const Outcome& o) {
             std::size_t taken = 0;
             // When the input was read to its end, calls is one more than the number of cuts, as
             // the last call delivered no bytes.
             for (std::size_t k = 0; k < std::min(o.calls, i.cuts.size()); ++k) {
                 taken += i.cuts[k];
             }
             return taken > block;
         }},
        {"over 100 reads made", [](const Input&, const Outcome& o) { return o.calls > 100; }},
    };

    const auto started = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < iterations; ++i) {
        Case c = generated_case(seed + i);
        // The same bytes and reads both times, so a difference that shows only with the end byte
        // comes from its handling.
        for (const int end_byte : {common::Reader::no_end_byte, ctrl_z}) {
            c.end_byte = end_byte;
            const Input input = input_of(c);
            const Comparison result = compare(input, *space);
            if (!result.agree()) {
                const Case small = shrunk(c, *space);
                // Compared once more for the outcomes to print, as shrunk returns only the case.
                const Comparison again = compare(input_of(small), *space);
                // Ends the test at the first difference. Case i is the first case of a run seeded
                // with seed plus i, which is why one iteration is enough to make it again.
                FAIL() << "the reader and the model differ on case " << i + 1
                       << " of the run; EXERCICIOS_MODEL_SEED=" << seed + i
                       << " EXERCICIOS_MODEL_ITERATIONS=1 makes the case again. Shrunk to:\n"
                       << described(small) << "model:\n"
                       << reader_model::describe(again.model) << "reader:\n"
                       << reader_model::describe(again.reader);
            }
            for (Seen& s : seen) {
                // Counted once for each of the two runs of a case, so a tally can reach twice the
                // iterations. This has to come before the next comparison, which resets the
                // delivery that one of these looks at.
                if (s.in(input, result.model)) {
                    ++s.times;
                }
            }
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("%llu cases from seed %llu, each with and without an end byte, in %.2f s\n",
                static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed), took.count());
    for (const Seen& s : seen) {
        std::printf("  %s: %zu\n", s.what, s.times);
        // A short run, such as one that repeats a single failing case, cannot be expected to meet
        // every kind.
        if (iterations >= 100) {
            EXPECT_GT(s.times, 0U) << "no case had " << s.what;
        }
    }
}

// The model itself on inputs worked out by hand.
TEST(ReaderModel, GivesWhatWasWorkedOutByHand)
{
    struct Row {
        const char* name;
        Input input;
        std::vector<std::int32_t> numbers;  // the reads that give a number; those after fail
        std::size_t unread;                 // after the seventh read
        int read_error;
        std::size_t calls;
    };
    const int none = common::Reader::no_end_byte;
    // In "5 -x", read two bytes at a time, the second number's sign is used at offset 2 and x at 3
    // stops it: 4 taken less 3 leaves 1 unread after 2 calls. In "1 2 3 4 5 6 7 8" the blank at
    // offset 13 ends the seventh number, so the second read is needed and the third is not made.
    const Row rows[] = {
        {"numbers in one read", {" 1 -2 +3 4 5 6 7x", {17}, 0, none}, {1, -2, 3, 4, 5, 6, 7}, 1, 0, 1},
        {"the end after the seventh", {"1 2 3 4 5 6 7", {13}, EIO, none}, {1, 2, 3, 4, 5, 6, 7}, 0, EIO, 2},
        {"the byte after a number decides", {"1 2 3 4 5 6 7 8", {13, 1, 1}, 0, none}, {1, 2, 3, 4, 5, 6, 7}, 1, 0, 2},
        {"a sign counts as used", {"5 -x", {2, 2}, 0, none}, {5}, 1, 0, 2},
        {"past the bounds", {"2147483648 -02147483649 00", {3, 23}, 0, none}, {INT32_MAX, INT32_MIN, 0}, 0, 0, 3},
        {"a read error at the end", {"1 2", {1, 1, 1}, EIO, none}, {1, 2}, 0, EIO, 4},
        {"Ctrl-Z first in a read", {"1 2\x1A 3 4", {3, 5}, EIO, ctrl_z}, {1, 2}, 5, 0, 2},
        {"Ctrl-Z as any other byte", {"1 2\x1A 3 4", {3, 5}, EIO, none}, {1, 2}, 5, 0, 2},
        {"Ctrl-Z after a sign", {"-\x1A 5", {4}, 0, ctrl_z}, {}, 3, 0, 1},
    };
    // Only the model is run here: the generated cases show that it and the reader agree, these
    // that what they agree on is right.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = reader_model::model(row.input);
        for (std::size_t k = 0; k < outcome.after.size(); ++k) {
            const bool number = k < row.numbers.size();
            // A failed read gives 0, and so does each read after it, as a failure is never undone.
            EXPECT_EQ(outcome.after[k].value, number ? row.numbers[k] : 0) << "read " << k + 1;
            EXPECT_EQ(outcome.after[k].failed, !number) << "read " << k + 1;
        }
        EXPECT_EQ(outcome.after.back().unread, row.unread);
        EXPECT_EQ(outcome.after.back().read_error, row.read_error);
        EXPECT_EQ(outcome.calls, row.calls);
    }
}

}  // namespace
