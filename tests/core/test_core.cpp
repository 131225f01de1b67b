// Money arithmetic, number text, dates and CP1251: the rules every figure of the program
// rests on, checked case by case.
#include "core/cp1251.h"
#include "core/currency.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/outputguard.h"
#include "core/limits.h"
#include "core/textorder.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <limits>
#include <unistd.h>

namespace {

// Parses a UTF-8 literal through parseOrThrow, so a malformed literal in a table stops the test
// with a LirvenaError instead of quietly giving an empty optional.
Currency cur(const char *text)
{
    return Currency::parseOrThrow(QString::fromUtf8(text));
}

// Every arithmetic expectation is compared as Plain4 text: dot separator, four decimals, no
// grouping, as in "1234.5678". An off-by-one-tick result then shows plainly in the failure
// message.
QString plain(Currency c)
{
    return c.toString(Currency::Format::Plain4);
}

// The raw extremes of the stored integer. At four decimals (fromInt(-3).raw() is -30000), they are
// 922337203685477.5807 and -922337203685477.5808, the bounds that the parse and format tables
// test.
constexpr qint64 kMaxRaw = std::numeric_limits<qint64>::max();
constexpr qint64 kMinRaw = std::numeric_limits<qint64>::min();

} // namespace

// Each slot ending in _data declares columns and rows. QtTest then runs the slot of the same name
// without _data once per row, and that slot reads the row with QFETCH. Slots with no _data partner
// run once.
class TestCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void multiply_data();
    void multiply();
    void divide_data();
    void divide();
    void mulDiv_data();
    void mulDiv();
    void sumsAreExact();
    void overflowRefused_data();
    void overflowRefused();
    void parse_data();
    void parse();
    void parseRefusesGarbage_data();
    void parseRefusesGarbage();
    void format_data();
    void format();
    void fromDouble_data();
    void fromDouble();
    void limits_data();
    void limits();
    void productLimit_data();
    void productLimit();

    void sqlDates_data();
    void sqlDates();
    void badSqlDates_data();
    void badSqlDates();
    void displayDates_data();
    void displayDates();
    void monthNames();

    void textOrder_data();
    void textOrder();

    void cp1251Bytes_data();
    void cp1251Bytes();
    void cp1251RoundTrip();
    void cp1251Unmapped();
    void cp1251Converter();

    void outputGuard_data();
    void outputGuard();
};

// ---- Currency arithmetic ---------------------------------------------------------------------

void TestCore::multiply_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("product");
    // Products round half to even at the fourth decimal. For example, 0.0003 × 0.5 = 0.00015 lies
    // midway between 0.0001 and 0.0002 and goes to the even 0.0002, and 0.0005 × 0.5 = 0.00025
    // also goes to 0.0002.
    QTest::newRow("exact") << "12.5" << "4" << "50.0000";
    QTest::newRow("fraction") << "3" << "4.4875" << "13.4625";
    QTest::newRow("half down to even 0") << "0.0001" << "0.5" << "0.0000";
    QTest::newRow("half up to even 2") << "0.0003" << "0.5" << "0.0002";
    QTest::newRow("half down to even 2") << "0.0005" << "0.5" << "0.0002";
    QTest::newRow("half up to even 4") << "0.0007" << "0.5" << "0.0004";
    // 1.2345 × 1.5 = 1.85175; the kept digit 7 is odd, so the half goes up to 1.8518. In the next
    // row, 99.99 × 0.175 = 17.49825 keeps the even 2.
    QTest::newRow("half 1.85175") << "1.2345" << "1.5" << "1.8518";
    QTest::newRow("half 17.49825") << "99.99" << "0.175" << "17.4982";
    // The exact product is 289.58003552; the tail 3552 is below half, so it drops.
    QTest::newRow("below half") << "123.4567" << "2.3456" << "289.5800";
    QTest::newRow("above half") << "19.99" << "3.3333" << "66.6327";
    QTest::newRow("small times big") << "1234567.89" << "0.0001" << "123.4568";
    QTest::newRow("negative below half") << "-123.4567" << "2.3456" << "-289.5800";
    // -0.0001 × 0.5 = -0.00005 rounds to the even 0, and the text must be "0.0000" with no minus
    // sign.
    QTest::newRow("negative half to even 0") << "-0.0001" << "0.5" << "0.0000";
    QTest::newRow("negative half to even 2") << "-0.0003" << "0.5" << "-0.0002";
    QTest::newRow("negative half to even 2b") << "0.0005" << "-0.5" << "-0.0002";
    QTest::newRow("two negatives") << "-0.0007" << "-0.5" << "0.0004";
    QTest::newRow("zero") << "0" << "-123.45" << "0.0000";
    // The raw operands are 9e15 and 1e7, and their product, 9e22, does not fit in 64 bits. The
    // exact result, with raw value 9e18, does fit. This row passes only if the multiply keeps a
    // wider intermediate before scaling back.
    QTest::newRow("large exact") << "900000000000" << "1000" << "900000000000000.0000";
}

void TestCore::multiply()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, product);
    // Both operand orders are checked, so the rounding must not depend on which side carries the
    // sign or the fraction.
    QCOMPARE(plain(Currency::parseOrThrow(a) * Currency::parseOrThrow(b)), product);
    QCOMPARE(plain(Currency::parseOrThrow(b) * Currency::parseOrThrow(a)), product);
}

void TestCore::divide_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("quotient");
    QTest::newRow("thirds down") << "1" << "3" << "0.3333";
    QTest::newRow("thirds up") << "2" << "3" << "0.6667";
    QTest::newRow("sevenths") << "1" << "7" << "0.1429";
    QTest::newRow("exact") << "10" << "4" << "2.5000";
    QTest::newRow("half to even 0") << "0.0001" << "2" << "0.0000";
    QTest::newRow("half to even 2") << "0.0003" << "2" << "0.0002";
    // 1/32 = 0.03125 rounds to the even 0.0312. 3/32 = 0.09375 rounds to the even 0.0938, and the
    // three sign rows after it expect the same digits mirrored about zero.
    QTest::newRow("1/32 half to even 2") << "1" << "32" << "0.0312";
    QTest::newRow("3/32 half to even 8") << "3" << "32" << "0.0938";
    QTest::newRow("negative 3/32") << "-3" << "32" << "-0.0938";
    QTest::newRow("negative divisor") << "3" << "-32" << "-0.0938";
    QTest::newRow("both negative") << "-3" << "-32" << "0.0938";
    QTest::newRow("negative thirds") << "-100" << "3" << "-33.3333";
    // 10 / 0.0003 = 33333.333…, a quotient much larger than either raw operand's scale would
    // suggest.
    QTest::newRow("by small") << "10" << "0.0003" << "33333.3333";
    QTest::newRow("negative by small") << "-7" << "0.0002" << "-35000.0000";
    QTest::newRow("fractions") << "123.4567" << "2.3456" << "52.6333";
}

void TestCore::divide()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, quotient);
    QCOMPARE(plain(Currency::parseOrThrow(a) / Currency::parseOrThrow(b)), quotient);
}

void TestCore::mulDiv_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("c");
    QTest::addColumn<QString>("result");
    // Percentages: PV * Proc / 100, rounded once at the end.
    QTest::newRow("percent half to even 2") << "12.345" << "5" << "100" << "0.6172";
    QTest::newRow("percent half to even 8") << "12.355" << "5" << "100" << "0.6178";
    QTest::newRow("percent negative") << "-12.355" << "5" << "100" << "-0.6178";
    // Two roundings would give 0 here: 0.00005 -> 0, then 0 / 0.5.
    QTest::newRow("one rounding only") << "0.0001" << "0.5" << "0.5" << "0.0001";
    // 9e11 × 9e11 = 8.1e23 before dividing by 9e11. The raw intermediate is far past 64 bits,
    // while the final 9e11 fits.
    QTest::newRow("intermediate beyond 64 bits")
        << "900000000000" << "900000000000" << "900000000000" << "900000000000.0000";
}

void TestCore::mulDiv()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, c);
    QFETCH(QString, result);
    // mulDiv(a, b, c) yields a × b / c with a single rounding, as the rows above require.
    const Currency r = Currency::mulDiv(Currency::parseOrThrow(a), Currency::parseOrThrow(b),
                                        Currency::parseOrThrow(c));
    QCOMPARE(plain(r), result);
}

void TestCore::sumsAreExact()
{
    // A thousand additions of 0.1 give exactly 100, where a double drifts.
    Currency sum;
    for (int i = 0; i < 1000; ++i)
        sum += cur("0.1");
    // The default-constructed Currency is zero, so it serves as the zero in the comparisons here
    // and below.
    QCOMPARE(sum, Currency::fromInt(100));
    QCOMPARE(cur("0.0001") + cur("-0.0001"), Currency());
    QCOMPARE(plain(cur("10") - cur("12")), QStringLiteral("-2.0000"));
    // One unit is 10000 raw ticks, so -3 is stored as -30000.
    QCOMPARE(Currency::fromInt(-3).raw(), -30000);
    QVERIFY(cur("-0.0001") < Currency());
    QVERIFY(cur("1.5") > cur("1.4999"));
}

void TestCore::overflowRefused_data()
{
    // The column holds a callable, so each operation runs inside the test slot's try block. If the
    // operations were evaluated here, their exceptions would leave the data function instead of
    // being checked.
    QTest::addColumn<std::function<Currency()>>("op");
    const Currency max = Currency::fromRaw(kMaxRaw);
    const Currency min = Currency::fromRaw(kMinRaw);
    const Currency tick = Currency::fromRaw(1);
    // Adding one tick to the largest value must throw, not wrap around to the minimum.
    QTest::newRow("add") << std::function<Currency()>([=] { return max + tick; });
    QTest::newRow("add assign") << std::function<Currency()>([=] {
        Currency c = max;
        c += tick;
        return c;
    });
    QTest::newRow("sub") << std::function<Currency()>([=] { return min - tick; });
    QTest::newRow("sub assign") << std::function<Currency()>([=] {
        Currency c = min;
        c -= tick;
        return c;
    });
    // Negating the minimum has no result, because its magnitude is one tick larger than the
    // maximum.
    QTest::newRow("negate min") << std::function<Currency()>([=] { return -min; });
    QTest::newRow("mul") << std::function<Currency()>([] {
        // 1e9 × 1e9 = 1e18 units, well above the roughly 9.22e14 units the type can hold.
        return Currency::fromInt(1000000000) * Currency::fromInt(1000000000);
    });
    QTest::newRow("mul negative") << std::function<Currency()>([] {
        return Currency::fromInt(-1000000000) * Currency::fromInt(1000000000);
    });
    // Dividing by 0.0001 multiplies by 10000, which pushes the maximum out of range.
    QTest::newRow("div by small") << std::function<Currency()>([=] { return max / tick; });
    // Division by a zero Currency must be refused like an overflow.
    QTest::newRow("div by zero") << std::function<Currency()>([] {
        return Currency::fromInt(1) / Currency();
    });
    QTest::newRow("mulDiv") << std::function<Currency()>([=] {
        return Currency::mulDiv(max, Currency::fromInt(2), Currency::fromInt(1));
    });
    QTest::newRow("mulDiv by zero") << std::function<Currency()>([] {
        return Currency::mulDiv(Currency::fromInt(1), Currency::fromInt(1), Currency());
    });
    QTest::newRow("fromInt") << std::function<Currency()>([] {
        // 922337203685478 is one unit above the largest whole value, 922337203685477.
        return Currency::fromInt(922337203685478);
    });
    QTest::newRow("fromInt negative") << std::function<Currency()>([] {
        return Currency::fromInt(-922337203685478);
    });
    QTest::newRow("fromInt max int64") << std::function<Currency()>([] {
        return Currency::fromInt(kMaxRaw);
    });
    QTest::newRow("parseOrThrow") << std::function<Currency()>([] {
        // This text is one tick above the maximum, so parsing must refuse it rather than saturate.
        return Currency::parseOrThrow(u"922337203685477.5808");
    });
    QTest::newRow("fromDouble") << std::function<Currency()>(
        [] { return Currency::fromDouble(1e15); });
    QTest::newRow("fromDouble NaN") << std::function<Currency()>([] {
        return Currency::fromDouble(std::numeric_limits<double>::quiet_NaN());
    });
}

void TestCore::overflowRefused()
{
    QFETCH(std::function<Currency()>, op);
    // Returning any value fails the row and prints what came back. Only a LirvenaError counts as a
    // refusal.
    try {
        const Currency c = op();
        QFAIL(qPrintable(QStringLiteral("not refused, gave %1").arg(plain(c))));
    } catch (const LirvenaError &e) {
        // A refusal must carry text for the user, not an empty message.
        QVERIFY(!e.message().isEmpty());
    }
}

void TestCore::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    // Both comma and dot are accepted as the decimal separator. Spaces and no-break spaces are
    // accepted as group separators.
    QTest::newRow("comma") << "12,5" << "12.5000";
    QTest::newRow("dot") << "12.5" << "12.5000";
    QTest::newRow("whole") << "7" << "7.0000";
    QTest::newRow("spaces around") << "  12,50 " << "12.5000";
    QTest::newRow("grouped") << "1 234 567,89" << "1234567.8900";
    QTest::newRow("grouped nbsp") << QString::fromUtf8("1\u00a0234.5") << "1234.5000";
    QTest::newRow("minus") << "-3,25" << "-3.2500";
    QTest::newRow("plus") << "+3,25" << "3.2500";
    QTest::newRow("minus space") << "- 3,25" << "-3.2500";
    QTest::newRow("leading separator") << ",5" << "0.5000";
    QTest::newRow("trailing separator") << "5," << "5.0000";
    QTest::newRow("four decimals") << "0,0001" << "0.0001";
    // A fifth decimal rounds half to even: 0.00005 goes to 0 and 0.00015 goes to 0.0002.
    QTest::newRow("fifth half to even 0") << "0,00005" << "0.0000";
    QTest::newRow("fifth half to even 2") << "0,00015" << "0.0002";
    QTest::newRow("fifth above half") << "0,000051" << "0.0001";
    QTest::newRow("negative fifth half") << "-0,00015" << "-0.0002";
    // The whole tail decides the rounding, not only the fifth digit. A 1 forty places down lifts
    // an exact half above half, so the value rounds up.
    QTest::newRow("far digit decides half") << "1.00005000000000000000000000000000000000001"
                                            << "1.0001";
    QTest::newRow("many decimals below half") << "2.00004999999999999999999999999999999999999"
                                              << "2.0000";
    QTest::newRow("max") << "922337203685477.5807" << "922337203685477.5807";
    QTest::newRow("min") << "-922337203685477.5808" << "-922337203685477.5808";
    // A tail that is below half keeps the maximum in range, where rounding up would overflow.
    QTest::newRow("max with long tail below half")
        << "922337203685477.58070000000000000000000000000000000000000001"
        << "922337203685477.5807";
    QTest::newRow("leading zeros") << "000012" << "12.0000";
    // A negative zero parses to the same zero as "0" and prints without a sign.
    QTest::newRow("negative zero") << "-0" << "0.0000";
}

void TestCore::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    // parse reports failure with an empty optional, while parseOrThrow throws. Each row checks
    // that both give the same value.
    const auto parsed = Currency::parse(text);
    QVERIFY2(parsed.has_value(), qPrintable(text));
    QCOMPARE(plain(*parsed), value);
    QCOMPARE(plain(Currency::parseOrThrow(text)), value);
}

void TestCore::parseRefusesGarbage_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("letters") << "abc";
    QTest::newRow("trailing letter") << "12a";
    QTest::newRow("exponent") << "1e3";
    QTest::newRow("two commas") << "1,2,3";
    // A text mixing comma and dot is refused outright instead of being read as grouping plus
    // decimals.
    QTest::newRow("comma and dot") << "1,234.5";
    QTest::newRow("double minus") << "--1";
    QTest::newRow("plus minus") << "+-1";
    QTest::newRow("trailing minus") << "1-";
    QTest::newRow("sign only") << "-";
    QTest::newRow("separator only") << ",";
    QTest::newRow("space in decimals") << "1,2 5";
    QTest::newRow("currency sign") << QString::fromUtf8("12 ₽");
    QTest::newRow("above max") << "922337203685477.5808";
    QTest::newRow("below min") << "-922337203685477.5809";
    // The half at the fifth decimal would round the odd 7 up to ...5808, one tick past the
    // maximum. So the range check must come after rounding.
    QTest::newRow("max rounds over") << "922337203685477.58075";
    // Whole parts far beyond 64 bits must be refused without wrapping.
    QTest::newRow("huge") << "99999999999999999999999999";
    QTest::newRow("huge with decimals")
        << "922337203685477.5807623456789012345678901234567890123456789";
    QTest::newRow("max whole, long tail")
        << "922337203685477999999999999999999.99999999999999999999999999999999";
    // Digits of other scripts pass QChar::isDigit but are not what a number field takes.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣");
    QTest::newRow("fullwidth digits") << QString::fromUtf8("１２");
    QTest::newRow("devanagari decimals") << QString::fromUtf8("1,५");
    QTest::newRow("superscript digit") << QString::fromUtf8("2²");
}

void TestCore::parseRefusesGarbage()
{
    QFETCH(QString, text);
    const auto parsed = Currency::parse(text);
    // If garbage is accepted, the failure message shows the value it was read as.
    QVERIFY2(!parsed.has_value(), qPrintable(plain(parsed.value_or(Currency()))));
    try {
        Currency::parseOrThrow(text);
        QFAIL("parseOrThrow accepted garbage");
    } catch (const LirvenaError &e) {
        // The error text must quote the refused input, so the user can see which field was wrong.
        QVERIFY(e.message().contains(text));
    }
}

void TestCore::format_data()
{
    QTest::addColumn<qint64>("raw");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    // The format enum is stored as int in the column and cast back in the test slot.
    const int fixed = int(Currency::Format::Fixed2);
    const int grouped = int(Currency::Format::Grouped2);
    const int whole = int(Currency::Format::Whole);
    const int plain4 = int(Currency::Format::Plain4);
    const int general = int(Currency::Format::General);

    // Raw 12345678 is 1234.5678. Fixed2 rounds to two decimals with a comma, Grouped2 adds a space
    // every three digits, Whole rounds to units, and General drops trailing zeros (see the rows
    // further down).
    QTest::newRow("0.00") << qint64(12345678) << fixed << "1234,57";
    QTest::newRow(",0.00") << qint64(12345678) << grouped << "1 234,57";
    QTest::newRow("whole") << qint64(12345678) << whole << "1235";
    QTest::newRow("plain4") << qint64(12345678) << plain4 << "1234.5678";
    QTest::newRow("general") << qint64(12345678) << general << "1234,5678";

    // Raw 1250 is 0.125, whose half goes to the even 0.12. Raw 1350 is 0.135 and goes to 0.14.
    QTest::newRow("0.00 half to even down") << qint64(1250) << fixed << "0,12";
    QTest::newRow("0.00 half to even up") << qint64(1350) << fixed << "0,14";
    QTest::newRow("0.00 half to zero") << qint64(50) << fixed << "0,00";
    QTest::newRow("0.00 half 0.015") << qint64(150) << fixed << "0,02";
    QTest::newRow("0.00 above half") << qint64(51) << fixed << "0,01";
    QTest::newRow("0.00 negative half") << qint64(-1250) << fixed << "-0,12";
    // -0.005 rounds to zero, which must not print as "-0,00".
    QTest::newRow("0.00 no minus zero") << qint64(-50) << fixed << "0,00";
    // 9999.995 rounds up, and the carry runs through every digit to 10000,00.
    QTest::newRow("0.00 carries") << qint64(99999950) << fixed << "10000,00";
    QTest::newRow("0.00 zero") << qint64(0) << fixed << "0,00";
    QTest::newRow("0.00 max") << kMaxRaw << fixed << "922337203685477,58";
    QTest::newRow("0.00 min") << kMinRaw << fixed << "-922337203685477,58";

    QTest::newRow(",0.00 millions") << qint64(12345678910) << grouped << "1 234 567,89";
    // 999.995 carries to 1000, which gains a group separator that the unrounded value lacked.
    QTest::newRow(",0.00 carries into group") << qint64(9999950) << grouped << "1 000,00";
    QTest::newRow(",0.00 negative") << qint64(-12345670000) << grouped << "-1 234 567,00";
    QTest::newRow(",0.00 three digits") << qint64(9990000) << grouped << "999,00";
    QTest::newRow(",0.00 max") << kMaxRaw << grouped << "922 337 203 685 477,58";

    // Whole uses the same half-to-even rule at the units: 2.5 goes to 2, 3.5 to 4, and -0.5 to an
    // unsigned 0.
    QTest::newRow("whole half to even 2") << qint64(25000) << whole << "2";
    QTest::newRow("whole half to even 4") << qint64(35000) << whole << "4";
    QTest::newRow("whole negative half") << qint64(-25000) << whole << "-2";
    QTest::newRow("whole half to zero") << qint64(5000) << whole << "0";
    QTest::newRow("whole no minus zero") << qint64(-5000) << whole << "0";
    QTest::newRow("whole above half") << qint64(5001) << whole << "1";

    QTest::newRow("plain4 negative") << qint64(-1) << plain4 << "-0.0001";
    QTest::newRow("plain4 zero") << qint64(0) << plain4 << "0.0000";
    QTest::newRow("plain4 min") << kMinRaw << plain4 << "-922337203685477.5808";

    // General prints the shortest exact form with a comma and no trailing zeros, and plain zero
    // prints as "0".
    QTest::newRow("general half") << qint64(125000) << general << "12,5";
    QTest::newRow("general whole") << qint64(1000000) << general << "100";
    QTest::newRow("general tick") << qint64(1) << general << "0,0001";
    QTest::newRow("general negative") << qint64(-5000) << general << "-0,5";
    QTest::newRow("general zero") << qint64(0) << general << "0";
}

void TestCore::format()
{
    QFETCH(qint64, raw);
    QFETCH(int, format);
    QFETCH(QString, text);
    const Currency c = Currency::fromRaw(raw);
    QCOMPARE(c.toString(Currency::Format(format)), text);
    // What the program prints it can read back (Whole and the 2-digit forms lose digits).
    if (Currency::Format(format) == Currency::Format::Plain4
        || Currency::Format(format) == Currency::Format::General)
        QCOMPARE(Currency::parse(text), std::optional<Currency>(c));
}

void TestCore::fromDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    // The double 0.1 is not exactly 0.1, yet it lands on 0.1000, so the conversion rounds to the
    // nearest tick.
    QTest::newRow("tenth") << 0.1 << "0.1000";
    QTest::newRow("negative") << -12.3456 << "-12.3456";
    QTest::newRow("rounds") << 1.23456789 << "1.2346";
    QTest::newRow("large") << 123456789.5 << "123456789.5000";
}

void TestCore::fromDouble()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(plain(Currency::fromDouble(value)), expected);
}

// ---- Dates -----------------------------------------------------------------------------------

void TestCore::sqlDates_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("display");
    // SQL text is yyyy-MM-dd and display text is dd.MM.yyyy. Each row checks that both forms
    // round-trip.
    QTest::newRow("first of month") << QDate(2026, 3, 1) << "2026-03-01" << "01.03.2026";
    QTest::newRow("leap day") << QDate(2024, 2, 29) << "2024-02-29" << "29.02.2024";
    QTest::newRow("year end") << QDate(1999, 12, 31) << "1999-12-31" << "31.12.1999";
}

void TestCore::sqlDates()
{
    QFETCH(QDate, date);
    QFETCH(QString, sql);
    QFETCH(QString, display);
    QCOMPARE(Dates::toSql(date), sql);
    QCOMPARE(Dates::fromSql(sql), date);
    QCOMPARE(Dates::toDisplay(date), display);
    QCOMPARE(Dates::fromDisplay(display), date);
    // A time part of zero, as other tools write it, is still the same date.
    QCOMPARE(Dates::fromSql(sql + QStringLiteral(" 00:00:00")), date);
    QCOMPARE(Dates::fromSql(sql + QStringLiteral("T00:00:00")), date);
    // julianFromSql reads a raw byte range of the given length, writes the Julian day through the
    // pointer and reports success. The result must match QDate's own day number.
    qint64 jd = 0;
    // The date text is ASCII, so Latin-1 bytes equal what a database would hand over.
    const QByteArray latin = sql.toLatin1();
    QVERIFY(Dates::julianFromSql(latin.constData(), int(latin.size()), &jd));
    QCOMPARE(jd, date.toJulianDay());
}

void TestCore::badSqlDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    // fromSql demands zero-padded fields, unlike fromDisplay below.
    QTest::newRow("no zero padding") << "2026-3-1";
    QTest::newRow("no such day") << "2026-02-30";
    QTest::newRow("month 13") << "2026-13-01";
    QTest::newRow("letters") << "abcd-ef-gh";
    QTest::newRow("slashes") << "2026/03/01";
    QTest::newRow("display form") << "01.03.2026";
    // Trailing text is refused, although the zero time parts tested in sqlDates are accepted.
    QTest::newRow("trailing garbage") << "2026-03-01xyz";
    QTest::newRow("cyrillic") << QString::fromUtf8("2026-03-0я");
}

void TestCore::badSqlDates()
{
    QFETCH(QString, text);
    QVERIFY(!Dates::fromSql(text).isValid());
    // An invalid date formats to an empty string in both forms, not to placeholder text.
    QCOMPARE(Dates::toSql(QDate()), QString());
    QCOMPARE(Dates::toDisplay(QDate()), QString());
}

void TestCore::displayDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("padded") << "01.03.2026" << QDate(2026, 3, 1);
    // Display input may drop leading zeros in day and month but must carry a four-digit year.
    QTest::newRow("short day and month") << "1.3.2026" << QDate(2026, 3, 1);
    QTest::newRow("spaces") << " 31.12.2025 " << QDate(2025, 12, 31);
    QTest::newRow("no such day") << "32.01.2026" << QDate();
    QTest::newRow("not a leap year") << "29.02.2025" << QDate();
    QTest::newRow("two-digit year") << "01.03.26" << QDate();
    QTest::newRow("dashes") << "01-03-2026" << QDate();
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("four parts") << "01.03.2026.1" << QDate();
    QTest::newRow("letters") << "a.b.cccc" << QDate();
}

void TestCore::displayDates()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(Dates::fromDisplay(text), date);
}

void TestCore::monthNames()
{
    // Months are numbered from 1. A number outside 1..12 gives an empty string instead of failing.
    QCOMPARE(Dates::monthName(1), QString::fromUtf8("Январь"));
    QCOMPARE(Dates::monthName(3), QString::fromUtf8("Март"));
    QCOMPARE(Dates::monthName(12), QString::fromUtf8("Декабрь"));
    QCOMPARE(Dates::monthName(0), QString());
    QCOMPARE(Dates::monthName(13), QString());
}

// ---- Order of names ----------------------------------------------------------------------------

void TestCore::textOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    // Only the sign of compare is defined by these rows, so the test slot reduces the result to
    // -1, 0 or 1.
    QTest::newRow("alphabet") << "Апельсин" << "Банан" << -1;
    QTest::newRow("case does not count") << "банан" << "Банан" << 0;
    QTest::newRow("small before capital letter later") << "апельсин" << "Банан" << -1;
    // Ё sorts as its own letter between Е and Ж. Its Unicode code point lies before А, so plain
    // code-point order would put it first.
    QTest::newRow("yo after ye") << "Ёлка" << "Ель" << 1;
    QTest::newRow("yo before zhe") << "ёлка" << "Жук" << -1;
    QTest::newRow("yo any case") << "ЁЖ" << "ёж" << 0;
    QTest::newRow("prefix first") << "Иванов" << "Иванова" << -1;
    // The space sorts before any letter, so a shorter surname followed by a first name still comes
    // first.
    QTest::newRow("space before letters") << "Иванов Пётр" << "Иванова" << -1;
    QTest::newRow("latin any case") << "abc" << "ABD" << -1;
    QTest::newRow("digits before letters") << "10 шт" << "Ящик" << -1;
    QTest::newRow("empty first") << "" << "а" << -1;
    QTest::newRow("equal") << "Мыло" << "Мыло" << 0;
    // U+1F200 and U+1F600 share their second half, so only the first half tells them apart.
    QTest::newRow("beyond the basic plane, first halves differ")
        << QString::fromUcs4(U"Ы\U0001F200") << QString::fromUcs4(U"Ы\U0001F600") << -1;
    // A character beyond the basic plane sorts after U+FFFD, so the comparison follows code
    // points. Comparing raw UTF-16 units would put its surrogate, 0xD800, first.
    QTest::newRow("beyond the basic plane after the last basic character")
        << QString::fromUcs4(U"\U00010000") << QString::fromUcs4(U"\uFFFD") << 1;
    QTest::newRow("beyond the basic plane, equal")
        << QString::fromUcs4(U"\U0001F600 а") << QString::fromUcs4(U"\U0001F600 А") << 0;
}

void TestCore::textOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    QCOMPARE(sign(TextOrder::compare(a, b)), order);
    // Swapping the arguments must flip the sign, which also checks that equal pairs stay equal.
    QCOMPARE(sign(TextOrder::compare(b, a)), -order);
}

// ---- CP1251 ----------------------------------------------------------------------------------

void TestCore::cp1251Bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Each row checks encode and decode, so every mapping holds in both directions.
    QTest::newRow("capital A") << QString::fromUtf8("А") << QByteArray("\xC0");
    QTest::newRow("small ya") << QString::fromUtf8("я") << QByteArray("\xFF");
    QTest::newRow("capital Yo") << QString::fromUtf8("Ё") << QByteArray("\xA8");
    QTest::newRow("small yo") << QString::fromUtf8("ё") << QByteArray("\xB8");
    QTest::newRow("numero") << QString::fromUtf8("№") << QByteArray("\xB9");
    QTest::newRow("guillemets") << QString::fromUtf8("«»") << QByteArray("\xAB\xBB");
    QTest::newRow("dash and euro") << QString::fromUtf8("—€") << QByteArray("\x97\x88");
    // ASCII, including CR and LF, passes through unchanged.
    QTest::newRow("ascii") << QStringLiteral("IDKlient 12\r\n") << QByteArray("IDKlient 12\r\n");
    // The literal is split after "\xB9", because a following 5 would otherwise be read as part of
    // the hex escape.
    QTest::newRow("word") << QString::fromUtf8("Ёлка №5")
                          << QByteArray("\xA8\xEB\xEA\xE0 \xB9" "5");
}

void TestCore::cp1251Bytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Cp1251::encode(text), bytes);
    QCOMPARE(Cp1251::decode(bytes), text);
}

void TestCore::cp1251RoundTrip()
{
    const QString pangram = QString::fromUtf8(
        "Съешь же ещё этих мягких французских булок, да выпей чаю. "
        "ЁЖИК В ТУМАНЕ, ёжик в тумане. Накладная №17 от 01.03.2026 — «Вердина»");
    const QByteArray bytes = Cp1251::encode(pangram);
    // One byte per UTF-16 unit shows that every character of the sentence has a single-byte code.
    QCOMPARE(bytes.size(), pangram.size());
    // A '?' would mean some character fell outside the code page.
    QVERIFY(!bytes.contains('?'));
    QCOMPARE(Cp1251::decode(bytes), pangram);

    // Every defined byte decodes to a character that encodes back to the same byte.
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98)
            continue; // the one undefined byte of the code page
        const QByteArray one(1, char(b));
        QCOMPARE(Cp1251::encode(Cp1251::decode(one)), one);
    }
}

void TestCore::cp1251Unmapped()
{
    // One character outside the code page becomes one '?', whatever its size in UTF-16.
    QCOMPARE(Cp1251::encode(QString::fromUtf8("é中")), QByteArray("??"));
    // The emoji takes two UTF-16 units yet yields a single '?'.
    QCOMPARE(Cp1251::encode(QString::fromUtf8("a😀b")), QByteArray("a?b"));
    // Even the replacement character encodes as '?'.
    QCOMPARE(Cp1251::encode(QString(QChar(0xFFFD))), QByteArray("?"));
}

void TestCore::cp1251Converter()
{
    // The codec stands on Qt's ICU converter; without it every Cyrillic letter would be '?'.
    QVERIFY(QStringEncoder("windows-1251").isValid());
    QVERIFY(QStringDecoder("windows-1251").isValid());
}

void TestCore::outputGuard_data()
{
    // Each case makes its target inside dir, where books/Lirvena.mde is the protected file,
    // and returns the path a writer would be handed.
    using Make = std::function<QString(const QDir &)>;
    QTest::addColumn<Make>("make");
    QTest::addColumn<bool>("refused");
    // This lambda wraps QFile::link in QVERIFY, so a link the file system refuses fails the row
    // instead of testing a missing file.
    const auto link = [](const QString &target, const QString &name) {
        QVERIFY(QFile::link(target, name));
    };
    QTest::newRow("the file itself") << Make([](const QDir &d) {
        return d.filePath("books/Lirvena.mde");
    }) << true;
    // The "." and ".." segments must be resolved before comparing, or the same file would escape
    // under another spelling.
    QTest::newRow("through ..") << Make([](const QDir &d) {
        return d.filePath("books/../books/./Lirvena.mde");
    }) << true;
    // The companion names are refused even before they exist, since writing one would create it
    // beside the protected file.
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QTest::addRow("companion %s, not there yet", suffix) << Make([suffix](const QDir &d) {
            return d.filePath("books/Lirvena.mde") + QLatin1String(suffix);
        }) << true;
    QTest::newRow("link to the file") << Make([link](const QDir &d) {
        link(d.filePath("books/Lirvena.mde"), d.filePath("out.csv"));
        return d.filePath("out.csv");
    }) << true;
    QTest::newRow("link to a link") << Make([link](const QDir &d) {
        link(d.filePath("books/Lirvena.mde"), d.filePath("one"));
        link(d.filePath("one"), d.filePath("two.pdf"));
        return d.filePath("two.pdf");
    }) << true;
    QTest::newRow("relative link") << Make([link](const QDir &d) {
        // A relative link target resolves against the link's own folder, here the temporary
        // directory.
        link("books/Lirvena.mde", d.filePath("rel.zip"));
        return d.filePath("rel.zip");
    }) << true;
    // Only the folder is a link here, and the companion file beneath it does not exist. The guard
    // must still see where it would land.
    QTest::newRow("linked folder, companion") << Make([link](const QDir &d) {
        link(d.filePath("books"), d.filePath("shortcut"));
        return d.filePath("shortcut/Lirvena.mde-journal");
    }) << true;
    // A hard link shares the file under an unrelated name. If the file system cannot make one, the
    // empty return fails the row at the non-empty check.
    QTest::newRow("hard link") << Make([](const QDir &d) {
        const QByteArray from = QFile::encodeName(d.filePath("books/Lirvena.mde"));
        const QByteArray to = QFile::encodeName(d.filePath("hard.txt"));
        if (::link(from.constData(), to.constData()) != 0)
            return QString();
        return d.filePath("hard.txt");
    }) << true;
    // The link points to a companion that does not exist yet, so a writer following it would
    // create that companion.
    QTest::newRow("dangling link to a companion") << Make([link](const QDir &d) {
        link(d.filePath("books/Lirvena.mde-wal"), d.filePath("report.pdf"));
        return d.filePath("report.pdf");
    }) << true;
    QTest::newRow("another file beside it") << Make([](const QDir &d) {
        return d.filePath("books/Lirvena.pdf");
    }) << false;
    // Only the exact companion suffixes count; a longer name that starts alike is another file.
    QTest::newRow("a name that only starts alike") << Make([](const QDir &d) {
        return d.filePath("books/Lirvena.mde-old");
    }) << false;
    QTest::newRow("a copy elsewhere") << Make([](const QDir &d) {
        // A byte-for-byte copy is a separate file and may be overwritten.
        QFile::copy(d.filePath("books/Lirvena.mde"), d.filePath("copy.mde"));
        return d.filePath("copy.mde");
    }) << false;
}

void TestCore::outputGuard()
{
    QFETCH(std::function<QString(const QDir &)>, make);
    QFETCH(bool, refused);
    // Each row gets a fresh temporary directory, removed when the slot returns.
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    QVERIFY(dir.mkdir("books"));
    QFile books(dir.filePath("books/Lirvena.mde"));
    QVERIFY(books.open(QIODevice::WriteOnly));
    // The file must exist, so that links, hard links and copies of it can be made.
    books.write("SQLite format 3");
    books.close();
    const QString target = make(dir);
    QVERIFY(!target.isEmpty());

    // Before protect, nothing is refused. This shows that the refusal comes from the registration
    // and not from the name alone.
    QVERIFY(!OutputGuard::landsOnBooks(target));
    // protect and release act on state that outlives a single call. Release at the end keeps the
    // next row from starting with this file still registered.
    OutputGuard::protect(books.fileName());
    QCOMPARE(OutputGuard::landsOnBooks(target), refused);
    if (refused) {
        try {
            OutputGuard::refuse(target);
            QFAIL("refuse() let the target through");
        } catch (const LirvenaError &e) {
            // The message must name the database file and stay on one line.
            QVERIFY(e.message().contains(QStringLiteral("файл базы данных")));
            QVERIFY(!e.message().contains(u'\n'));
        }
    } else {
        // For an allowed target, refuse must return without throwing; an exception here would
        // escape the slot.
        OutputGuard::refuse(target);
    }
    OutputGuard::release(books.fileName());
    // After release, the same target is no longer refused.
    QVERIFY(!OutputGuard::landsOnBooks(target));
}

// ---- Limits ----------------------------------------------------------------------------------

void TestCore::limits_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("max");
    QTest::addColumn<bool>("fromZero");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    // The limits are Currency constants, so rows carry them as Plain4 text, and the test slot
    // parses them back.
    const QString qty = plain(Limits::MaxQuantity), pct = plain(Limits::MaxPercent);
    QTest::newRow("quantity at the limit") << "1000000" << qty << false << "";
    // One tick above is enough to refuse. The message shows the limit as a grouped whole number.
    QTest::newRow("quantity a tick above")
        << "1000000.0001" << qty << false << "Кол-во: не больше 1 000 000";
    // Without a lower bound, the limit applies symmetrically: -max is accepted and one tick below
    // it is refused.
    QTest::newRow("negative quantity at the bound") << "-1000000" << qty << false << "";
    QTest::newRow("negative quantity a tick below")
        << "-1000000.0001" << qty << false << "Кол-во: не меньше -1 000 000";
    QTest::newRow("far beyond") << "922337203685477" << qty << false
                                << "Кол-во: не больше 1 000 000";
    QTest::newRow("price at the limit") << "10000000" << plain(Limits::MaxPrice) << false << "";
    // The message starts with whatever title is passed, here the same "Кол-во" for every limit.
    QTest::newRow("price a tick above") << "10000000.0001" << plain(Limits::MaxPrice) << false
                                        << "Кол-во: не больше 10 000 000";
    QTest::newRow("setting a tick above")
        << "1000000000.0001" << plain(Limits::MaxSetting) << false
        << "Кол-во: не больше 1 000 000 000";
    // Rows with fromZero use zero as the lower bound, and the message names the whole range.
    QTest::newRow("percentage 100") << "100" << pct << true << "";
    QTest::newRow("percentage 0") << "0" << pct << true << "";
    QTest::newRow("percentage a tick above")
        << "100.0001" << pct << true << "Кол-во: от 0 до 100";
    QTest::newRow("negative percentage") << "-0.0001" << pct << true << "Кол-во: от 0 до 100";
}

void TestCore::limits()
{
    QFETCH(QString, value);
    QFETCH(QString, max);
    QFETCH(bool, fromZero);
    QFETCH(QString, refusal);
    const QString title = QStringLiteral("Кол-во");
    const Currency v = cur(value.toUtf8().constData());
    const Currency m = cur(max.toUtf8().constData());
    // The three-argument form bounds the value by ±max, and the four-argument form by [min, max].
    // refusal returns the message, or an empty string when the value fits.
    const QString why = fromZero ? Limits::refusal(title, v, Currency(), m)
                                 : Limits::refusal(title, v, m);
    QCOMPARE(why, refusal);
    // check must throw exactly the message that refusal returns, and throw nothing when that
    // message is empty.
    try {
        if (fromZero)
            Limits::check(title, v, Currency(), m);
        else
            Limits::check(title, v, m);
        // Reaching this line means check accepted the value, which is right only when no refusal
        // was expected.
        QVERIFY(refusal.isEmpty());
    } catch (const LirvenaError &e) {
        QCOMPARE(e.message(), refusal);
    }
}

void TestCore::productLimit_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("refused");
    // 1 000 000 × 10 lands exactly on the 10 000 000 in the expected message and is accepted.
    // 10.0001 exceeds it by 100.
    QTest::newRow("at the limit") << "1000000" << "10" << false;
    QTest::newRow("a tick above") << "1000000" << "10.0001" << true;
    QTest::newRow("negative at the limit") << "-1000000" << "10" << false;
    QTest::newRow("negative a tick above") << "-1000000" << "10.0001" << true;
    // Judged as stored, rounded: 10 000 000,00000005 is 10 000 000,0000.
    QTest::newRow("rounds onto the limit") << "0.0005" << "20000000000.0001" << false;
    // 0.0005 × 20000000000.2 = 10000000.0001, one tick over the limit.
    QTest::newRow("rounds a tick above") << "0.0005" << "20000000000.2" << true;
    // The product, about 8.5e29, is beyond 64 bits, so it must be refused rather than wrapped into
    // range.
    QTest::newRow("beyond 64 bits") << "922337203685477" << "922337203685477" << true;
    QTest::newRow("small") << "0.0001" << "0.0001" << false;
}

void TestCore::productLimit()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, refused);
    // productRefusal builds the message from the title and the description of the product, and
    // returns an empty string when the product fits.
    const QString why = Limits::productRefusal(QStringLiteral("Кол-во"), cur(a.toUtf8().data()),
                                               cur(b.toUtf8().data()),
                                               QStringLiteral("кол-во × цена"));
    QCOMPARE(why, refused ? QStringLiteral("Кол-во: кол-во × цена не больше 10 000 000")
                          : QString());
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application object. The moc include is needed
// because the Q_OBJECT class lives in this file.
QTEST_GUILESS_MAIN(TestCore)
#include "test_core.moc"
