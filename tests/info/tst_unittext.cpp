#include "unittext.h"

#include <QtTest>

// Text a unit supplied, escaped for a log line and the status line: nothing
// in it can start a line, steer a terminal, reorder the text around it, or
// pose as an escape of something else.
class TestUnitText : public QObject
{
    Q_OBJECT

private slots:
    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "C3" << "C3";
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e") << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e");
        QTest::newRow("line break and escape character") << "C3\x1b]0;x\x07\nInfo" << "C3\\x1b]0;x\\x07\\x0aInfo";
        QTest::newRow("delete and C1 control") << QString("a\x7f") + QChar(0x85) << "a\\x7f\\x85";
        QTest::newRow("line and paragraph separators") << QString("a") + QChar(0x2028) + QChar(0x2029)
                                                       << "a\\u2028\\u2029";
        // A revision that reads \x0a must not pose as an escaped line break.
        QTest::newRow("backslash") << "C\\x0a" << "C\\\\x0a";
        QTest::newRow("right-to-left override") << QString("C2") + QChar(0x202e) + "3C" << "C2\\u202e3C";
        QTest::newRow("bidirectional isolates and marks")
            << QString(QChar(0x2066)) + QChar(0x2069) + QChar(0x200e) + QChar(0x061c) << "\\u2066\\u2069\\u200e\\u061c";
        QTest::newRow("zero-width space and byte order mark") << QString("a") + QChar(0x200b) + QChar(0xfeff)
                                                              << "a\\u200b\\ufeff";
        // One escape for a character above U+FFFF, never two halves.
        QTest::newRow("format character above U+FFFF") << QString::fromUcs4(U"a\U000E0001b") << "a\\U000e0001b";
        QTest::newRow("letter above U+FFFF") << QString::fromUcs4(U"\U0001F4F7") << QString::fromUcs4(U"\U0001F4F7");
        QTest::newRow("lone surrogates") << QString(QChar(0xd800)) + "x" + QChar(0xdc00) << "\\ud800x\\udc00";
        QTest::newRow("high surrogate at the end") << QString("x") + QChar(0xdbff) << "x\\udbff";
    }
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(escapedUnitText(text), escaped);
    }
};

QTEST_GUILESS_MAIN(TestUnitText)
#include "tst_unittext.moc"
