#include "dfuseimage.h"
#include "dfusereader.h"
#include "dfusewriter.h"
#include "firmwareimagebuilder.h"
#include "fwinfo.h"
#include "iconfile.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <zlib.h>

namespace {

QByteArray readAsset(const QString &name)
{
    QFile file(QStringLiteral(M50_ASSET_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

quint32 wordAt(const QByteArray &data, int offset)
{
    return DfuseReader::readWord(data, offset);
}

// The text of a 32-byte field, provided the field is NUL-terminated and
// zero-filled after the text; "<bad field>" otherwise.
QString fieldAt(const QByteArray &image, int offset)
{
    const QByteArray field = image.mid(offset, FirmwareImageBuilder::textFieldSize);
    const int nul = field.indexOf('\0');
    if (field.size() != FirmwareImageBuilder::textFieldSize || nul < 0
        || field.mid(nul) != QByteArray(field.size() - nul, '\0'))
        return "<bad field>";
    return QString::fromUtf8(field.left(nul));
}

// A small container: one named target, one element.
QByteArray smallContainer()
{
    DfuseImage image;
    DfuseImage::Target target;
    target.named = true;
    target.name = "Internal Flash";
    QByteArray data;
    for (int i = 0; i < 64; ++i)
        data.append(static_cast<char>(i * 7));
    target.elements.append({FirmwareImageBuilder::flashBase, data});
    image.targets.append(target);
    return DfuseWriter::write(image);
}

void reseal(QByteArray &container)
{
    const int crcAt = container.size() - 4;
    const quint32 crc = DfuseReader::suffixCrc(container, crcAt);
    for (int i = 0; i < 4; ++i)
        container[crcAt + i] = static_cast<char>(crc >> (8 * i));
}

} // namespace

class TestAssets : public QObject
{
    Q_OBJECT

private slots:
    void firmwareImage_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("revision");
        QTest::newRow("embedded") << readAsset("firmware.bin") << 30 << "Davren" << "C3";
        QTest::newRow("older revision") << FirmwareImageBuilder::build(30, "C2") << 30 << "Davren" << "C2";
        QTest::newRow("other product") << FirmwareImageBuilder::build(36, "B1") << 36 << "Fenur" << "B1";
        QTest::newRow("type without a product") << FirmwareImageBuilder::build(77, "A0") << 77 << "Unknown"
                                                << "A0";
        const QString longest(31, 'R');
        QTest::newRow("31-byte revision") << FirmwareImageBuilder::build(30, longest) << 30 << "Davren"
                                          << longest;
    }
    void firmwareImage()
    {
        QFETCH(QByteArray, image);
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, revision);
        using B = FirmwareImageBuilder;
        QCOMPARE(image.size(), 727096);

        // Vector table: stack pointer inside SRAM, Thumb handlers inside the image.
        const quint32 stack = wordAt(image, 0);
        QVERIFY(stack > B::sramBase && stack <= B::stackTop && stack % 8 == 0);
        QVERIFY(wordAt(image, 4) != 0);
        for (int i = 1; i < B::vectorCount; ++i) {
            const quint32 handler = wordAt(image, 4 * i);
            if (handler == 0)
                continue; // reserved slot
            QVERIFY2(handler % 2 == 1 && handler > B::flashBase
                         && handler < B::flashBase + static_cast<quint32>(image.size()),
                     qPrintable(QString("vector %1: 0x%2").arg(i).arg(handler, 8, 16, QChar('0'))));
        }

        // Markers: each first found at its place, the OTP marker nowhere.
        QCOMPARE(image.indexOf(QByteArray::fromHex("12472301")), 428);
        QCOMPARE(image.indexOf(QByteArray::fromHex("13472301")), 692);
        QCOMPARE(image.indexOf(QByteArray::fromHex("11472301")), -1);

        QCOMPARE(image.mid(432, 4), QByteArray(1, static_cast<char>(type)) + QByteArray::fromHex("FFFFFF"));
        QCOMPARE(fieldAt(image, 428 + 8), name);
        QCOMPARE(fieldAt(image, 428 + 40), revision);
        const QString keys[] = {"Build time", "RMI rev", "GIT rev"};
        const QRegularExpression values[] = {
            QRegularExpression("^[A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d$"),
            QRegularExpression("^ +\\d+$"),
            QRegularExpression("^[0-9a-f]{7,31}$"),
        };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(fieldAt(image, 428 + 72 + 64 * i), keys[i]);
            const QString value = fieldAt(image, 428 + 104 + 64 * i);
            QVERIFY2(values[i].match(value).hasMatch(), qPrintable(keys[i] + ": '" + value + "'"));
        }

        // The program's own reader sees the same block.
        const FwInfo info = FwInfo::parse(image);
        QVERIFY(info.valid);
        QCOMPARE(info.product.rawType, type);
        QCOMPARE(info.name, name);
        QCOMPARE(info.revision, revision);
        QCOMPARE(info.details.size(), 3);
    }

    void firmwareGenerator()
    {
        const QByteArray embedded = readAsset("firmware.bin");
        QCOMPARE(FirmwareImageBuilder::build(30, "C3"), embedded);
        QVERIFY(FirmwareImageBuilder::build(30, "C2") != embedded);
        QVERIFY(FirmwareImageBuilder::build(30, QString(32, 'R')).isEmpty());
    }

    void dfuseContainer()
    {
        const QByteArray container = readAsset("firmware.dfu");
        const QByteArray firmware = readAsset("firmware.bin");
        QCOMPARE(container.size(), 727405);

        // Suffix: bcdDevice, idProduct, idVendor, bcdDFU, "UFD", bLength, dwCRC.
        const QByteArray suffix = container.right(16);
        QCOMPARE(suffix.left(12), QByteArray::fromHex("FFFF11DF83041A01") + "UFD" + QByteArray(1, 16));
        const quint32 zlibCrc = static_cast<quint32>(
            crc32(0L, reinterpret_cast<const Bytef *>(container.constData()), static_cast<uInt>(container.size() - 4)));
        QCOMPARE(wordAt(suffix, 12), ~zlibCrc);

        // Prefix and the one target with its one element at the start of flash.
        QCOMPARE(container.left(6), QByteArray("DfuSe\x01", 6));
        QCOMPARE(wordAt(container, 6), quint32(727405 - 16));
        QCOMPARE(container[10], '\x01');
        QCOMPARE(container.mid(11, 7), QByteArray("Target\x00", 7));
        QCOMPARE(wordAt(container, 11 + 266), quint32(8 + firmware.size()));
        QCOMPARE(wordAt(container, 11 + 274), FirmwareImageBuilder::flashBase);

        const DfuseImage image = DfuseReader::read(container);
        QVERIFY2(image.valid, qPrintable(image.problem));
        QCOMPARE(image.vendorId, quint16(0x0483));
        QCOMPARE(image.productId, quint16(0xDF11));
        QCOMPARE(image.targets.size(), 1);
        QCOMPARE(image.targets[0].alternateSetting, quint8(0));
        QVERIFY(image.targets[0].named);
        QCOMPARE(image.targets[0].elements.size(), 1);
        QCOMPARE(image.targets[0].elements[0].address, FirmwareImageBuilder::flashBase);
        QVERIFY(image.targets[0].elements[0].data == firmware);
    }

    void suffixCrcIsComplementOfCrc32()
    {
        // CRC-32 of "123456789" is 0xCBF43926; the suffix keeps the register
        // without the final complement.
        QCOMPARE(DfuseReader::suffixCrc("123456789", 9), ~quint32(0xCBF43926));
    }

    void dfuseRoundTrip()
    {
        DfuseImage image;
        image.deviceVersion = 0x2200;
        DfuseImage::Target flash{0, true, "Internal Flash", {{0x08000000, "abc"}, {0x08004000, QByteArray(300, 'x')}}};
        DfuseImage::Target otp{2, false, {}, {{0x1FFF7800, QByteArray(512, '\xff')}}};
        image.targets = {flash, otp};
        const DfuseImage back = DfuseReader::read(DfuseWriter::write(image));
        QVERIFY2(back.valid, qPrintable(back.problem));
        QCOMPARE(back.deviceVersion, quint16(0x2200));
        QCOMPARE(back.targets.size(), 2);
        QCOMPARE(back.targets[0].name, QByteArray("Internal Flash"));
        QCOMPARE(back.targets[0].elements.size(), 2);
        QCOMPARE(back.targets[0].elements[1].address, quint32(0x08004000));
        QCOMPARE(back.targets[0].elements[1].data, QByteArray(300, 'x'));
        QCOMPARE(back.targets[1].alternateSetting, quint8(2));
        QVERIFY(!back.targets[1].named);
        QCOMPARE(back.targets[1].elements[0].data, QByteArray(512, '\xff'));
    }

    void dfuseRejects_data()
    {
        // Layout of the small container: prefix 0..10, target prefix 11..284,
        // element header 285..292, data 293..356, suffix 357..372.
        QTest::addColumn<int>("offset");  // byte to change; negative counts from the end
        QTest::addColumn<int>("flip");    // XOR mask for that byte
        QTest::addColumn<bool>("resealed"); // CRC recomputed after the change
        QTest::addColumn<int>("keep");    // bytes kept; -1 keeps all
        QTest::addColumn<QString>("problem");
        QTest::newRow("CRC") << -1 << 0x01 << false << -1 << "CRC";
        QTest::newRow("data byte") << 300 << 0x40 << false << -1 << "CRC";
        QTest::newRow("truncated by one") << 0 << 0 << false << 372 << "suffix signature";
        QTest::newRow("only prefix and suffix size") << 0 << 0 << false << 26 << "shorter";
        QTest::newRow("empty") << 0 << 0 << false << 0 << "shorter";
        QTest::newRow("suffix length") << -5 << 0x01 << true << -1 << "suffix length";
        QTest::newRow("plain DFU suffix") << -10 << 0x1A << true << -1 << "bcdDFU";
        QTest::newRow("prefix signature") << 0 << 0x20 << true << -1 << "prefix signature";
        QTest::newRow("prefix version") << 5 << 0x03 << true << -1 << "prefix version";
        QTest::newRow("image size") << 6 << 0x01 << true << -1 << "image size";
        QTest::newRow("one target more") << 10 << 0x03 << true << -1 << "target 1 prefix";
        QTest::newRow("target signature") << 11 << 0x20 << true << -1 << "no signature";
        QTest::newRow("target size past the image") << 277 << 0x01 << true << -1 << "runs past the image";
        QTest::newRow("element larger than target") << 289 << 0x01 << true << -1 << "runs past the target";
        QTest::newRow("element count too high") << 281 << 0x03 << true << -1 << "header runs past";
        QTest::newRow("element count zero") << 281 << 0x01 << true << -1 << "fill 0 of 72";
    }
    void dfuseRejects()
    {
        QFETCH(int, offset);
        QFETCH(int, flip);
        QFETCH(bool, resealed);
        QFETCH(int, keep);
        QFETCH(QString, problem);
        QByteArray container = smallContainer();
        QCOMPARE(container.size(), 373);
        QVERIFY(DfuseReader::read(container).valid);
        const int at = offset < 0 ? container.size() + offset : offset;
        container[at] = static_cast<char>(container[at] ^ flip);
        if (resealed)
            reseal(container);
        if (keep >= 0)
            container.truncate(keep);
        const DfuseImage image = DfuseReader::read(container);
        QVERIFY(!image.valid);
        QVERIFY(image.targets.isEmpty());
        QVERIFY2(image.problem.contains(problem), qPrintable(image.problem));
    }

    void dfuseRejectsTruncatedFile()
    {
        const QByteArray container = readAsset("firmware.dfu");
        QVERIFY(!DfuseReader::read(container.left(container.size() - 1)).valid);
        QVERIFY(!DfuseReader::read(container.left(300)).valid);
    }

    // Windows reads the directory's sizes and offsets before any image: a
    // wrong one shows a blank or wrong icon, or none.
    void iconFile_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("the program's sizes") << QList<int>{16, 24, 32, 48, 64, 256};
        QTest::newRow("one size") << QList<int>{32};
    }
    void iconFile()
    {
        QFETCH(QList<int>, sizes);
        QList<QImage> images;
        for (int size : sizes) {
            QImage image(size, size, QImage::Format_ARGB32);
            image.fill(QColor(200, 30, 30, 128));
            images.append(image);
        }
        const QByteArray bytes = IconFile::fromImages(images);
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
        auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
        QVERIFY(bytes.size() > 6 + 16 * sizes.size());
        QCOMPARE(u16(0), quint16(0));
        QCOMPARE(u16(2), quint16(1));
        QCOMPARE(u16(4), quint16(sizes.size()));
        quint32 expectedOffset = quint32(6 + 16 * sizes.size());
        for (int i = 0; i < sizes.size(); ++i) {
            const int entry = 6 + 16 * i;
            QCOMPARE(int(quint8(bytes[entry])), sizes[i] & 0xFF);
            QCOMPARE(int(quint8(bytes[entry + 1])), sizes[i] & 0xFF);
            QCOMPARE(u16(entry + 6), quint16(32));
            const quint32 size = u32(entry + 8), offset = u32(entry + 12);
            QCOMPARE(offset, expectedOffset);
            QVERIFY(qint64(offset) + size <= bytes.size());
            const QImage png = QImage::fromData(bytes.mid(int(offset), int(size)), "PNG");
            QCOMPARE(png.size(), QSize(sizes[i], sizes[i]));
            QCOMPARE(png.pixelColor(0, 0).alpha(), 128);
            expectedOffset += size;
        }
        QCOMPARE(qint64(expectedOffset), qint64(bytes.size()));
    }
    void iconFileRefuses()
    {
        QVERIFY(IconFile::fromImages({}).isEmpty());
        QVERIFY(IconFile::fromImages({QImage(257, 257, QImage::Format_ARGB32)}).isEmpty());
        QVERIFY(IconFile::fromImages({QImage()}).isEmpty());
    }

    void settingsLabels_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("x"); // -1: no position
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("create"); // false: "create": false, true: no such member
        int index = 0;
        const auto row = [&index](const QString &id, const QString &text, int x, int y, bool create) {
            QTest::newRow(qPrintable(id)) << index++ << id << text << x << y << create;
        };
        // "\r\n" stands for a raw line break in the file, "\n" for the escape.
        const QString black = "<span style=\"color:#000000; font-size:9pt\">\r\n";
        row("2",
            "<span style=\"font-size:20pt\">\r\n<span style=\"color:#FFFFFF; font-weight:bold;\">Firmware upgrade</span>"
            "\n<br>\r\n<span style=\"font-weight:bold\">%1</span>\r\n</span>",
            37, 32, true);
        row("4", "<span style=\"font-size:20pt\">\r\nFirmware version:\n<br>\r\n%1</span>", 400, 32, true);
        row("5", "Follow the steps below\nto upgrade your product.", 37, 270, true);
        row("7a", "1. Turn off the device", 37, 320, true);
        row("7b",
            "2. Hold the rightmost button\n    under the display while\n    pushing the TEST button\n    for 1 second",
            37, 350, true);
        row("9", "3. Connect USB cable", 37, 428, true);
        row("8b2", "4. Click here to start upgrade", -1, -1, false);
        row("status_noDev", black + "The USB cable must have a 'Micro B' plug and a 'Type A' plug.</span>", 37, 483,
            true);
        row("status_devConn", black + "Connected to an %1.</span>", -1, -1, false);
        row("status_devRev", black + "Connected to an %1 with firmware version %2</span>", -1, -1, false);
        row("status_devRevUnknown", black + "Connected to an %1 with unknown firmware version.</span>", -1, -1, false);
        row("status_downloading", "<span style=\"color:#000000; font-size:9pt; font-weight:bold\">\r\nWriting the new firmware. Do not unplug the cable or switch the unit off.</span>", -1, -1, false);
        row("status_lastStep", black + "The firmware is written. Last step: turn the unit off, start it in<br>boot-loader mode again (step 2) and leave the cable in: the tool then checks it.</span>", -1, -1, false);
        row("status_severalDevs", black + "Nothing was changed. More than one unit in boot-loader mode is connected:<br>unplug all but the one you want to upgrade.</span>", -1, -1, false);
        row("status_accessDenied", black + "Nothing was changed on the unit. This computer does not let the tool open it yet.<br>Unplug the cable and plug it in again; if that fails, log out and in; last, reinstall the tool.</span>", -1, -1, false);
        row("status_notDfuse", black + "Nothing was changed. The connected device is not a flash unit in boot-loader mode.<br>Connect only your unit, started in boot-loader mode (steps 1 and 2).</span>", -1, -1, false);
        row("status_readFailed", black + "Nothing was changed on the unit, but it could not be read.<br>Unplug it, start it in boot-loader mode (steps 1 and 2) and plug it in again.</span>", -1, -1, false);
        row("status_readProtected", black + "Nothing was changed. The unit's memory is read-protected: this tool cannot upgrade it.<br>Contact Veltrin service: Ctrl+L, then \"save output\", gives the file to send them.</span>", -1, -1, false);
        row("status_writeProtected", black + "Nothing was changed. Part of the unit's memory is write-protected: this tool cannot<br>upgrade it. Contact Veltrin service: Ctrl+L, then \"save output\", gives the file to send.</span>", -1, -1, false);
        row("status_downloadFailed", black + "The new firmware is not complete, so the unit will not work until it is written again.<br>Nothing is broken: leave the cable in and click step 4 to repeat the write.</span>", -1, -1, false);
        row("status_fwDiffers", black + "This %1's firmware has the same name (%2) as the tool's but different contents.<br>Click \"4. Click here to start upgrade\" to write the tool's firmware again.</span>", -1, -1, false);
        row("status_unitLeft", black + "The connection was lost: the new firmware is not complete, and the unit will not work yet.<br>Nothing is broken: start it in boot-loader mode (steps 1 and 2) and plug it in again.</span>", -1, -1, false);
        row("status_toolUnavailable", black + "Could not prepare the USB tool: %1.<br>Your unit is unchanged. Reinstall the package or free disk space, then restart.</span>", -1, -1, false);
        row("app_name", "", 480, 387, false);
        row("sim_mode", "Simulator mode", 480, 407, false);
        row("debug_mode", "Debug mode", 480, 427, false);
    }
    void settingsLabels()
    {
        QFETCH(int, index);
        QFETCH(QString, id);
        QFETCH(QString, text);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, create);
        const QJsonArray labels = settings().value("labels").toArray();
        QCOMPARE(labels.size(), 26);
        const QJsonObject label = labels[index].toObject();
        QCOMPARE(label.value("id").toString(), id);
        QCOMPARE(label.value("text").toString(), text);
        if (x < 0) {
            QVERIFY(!label.contains("position"));
        } else {
            QCOMPARE(label.value("position").toObject().value("x").toInt(-1), x);
            QCOMPARE(label.value("position").toObject().value("y").toInt(-1), y);
        }
        QCOMPARE(label.contains("create"), !create);
        if (!create)
            QCOMPARE(label.value("create"), QJsonValue(false));
        for (const char *absent : {"size", "font", "white"})
            QVERIFY(!label.contains(absent));
    }

    void settingsCircles()
    {
        const QJsonArray circles = settings().value("circles").toArray();
        QCOMPARE(circles.size(), 2);
        const QJsonObject on = circles[0].toObject();
        const QJsonObject menu = circles[1].toObject();
        QCOMPARE(on.value("name").toString(), QString("On button"));
        QCOMPARE(on.value("center").toObject().toVariantMap(), (QVariantMap{{"x", 283}, {"y", 355}}));
        QCOMPARE(on.value("radius").toInt(), 15);
        QCOMPARE(on.value("pen_width").toInt(), 15);
        QCOMPARE(on.value("color").toString(), QString("#60FF4040"));
        QCOMPARE(menu.value("name").toString(), QString("Menu button D"));
        QCOMPARE(menu.value("center").toObject().toVariantMap(), (QVariantMap{{"x", 386}, {"y", 316}}));
        QCOMPARE(menu.value("radius").toInt(), 13);
        QCOMPARE(menu.value("pen_width").toInt(), 13);
        QCOMPARE(menu.value("color").toString(), QString("#60FF4040"));
    }

    void settingsLineEnds()
    {
        const QByteArray raw = settingsBytes();
        QCOMPARE(raw.size(), 5771);
        QVERIFY(raw.endsWith("}\r\n"));
        for (int i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\n')
                QVERIFY2(i > 0 && raw[i - 1] == '\r', qPrintable(QString("bare LF at %1").arg(i)));
            if (raw[i] == '\r')
                QVERIFY2(i + 1 < raw.size() && raw[i + 1] == '\n', qPrintable(QString("bare CR at %1").arg(i)));
        }
    }

    // The 1x and the 2x picture: the same drawing, the 2x one at twice the
    // size, so a screen of twice the resolution shows it sharp.
    void background_data()
    {
        // Places that carry text or the install button, and what lies under them.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<bool>("light");
        const QList<QPair<QString, int>> pictures{{"background.jpg", 1}, {"background@2x.jpg", 2}};
        for (const auto &[file, scale] : pictures) {
            const auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s, %dx", name, scale) << file << scale; };
            row("title") << QRect(37, 32, 230, 70) << false;
            row("firmware version") << QRect(430, 32, 198, 70) << false;
            row("instructions") << QRect(37, 270, 200, 190) << false;
            row("install button") << QRect(207, 417, 250, 40) << false;
            row("status line") << QRect(37, 483, 420, 20) << true;
        }
    }
    void background()
    {
        QFETCH(QString, file);
        QFETCH(int, scale);
        QFETCH(QRect, area);
        QFETCH(bool, light);
        QImage picture;
        QVERIFY(picture.load(QStringLiteral(M50_ASSET_DIR "/") + file, "JPEG"));
        QCOMPARE(picture.size(), QSize(665, 517) * scale);
        for (int y = area.top(); y <= area.bottom(); y += 3) {
            for (int x = area.left(); x <= area.right(); x += 3) {
                const int grey = qGray(picture.pixel(x * scale, y * scale));
                // Light grey text (175) and black text need a ground far from them.
                QVERIFY2(light ? grey > 225 : grey < 70,
                         qPrintable(QString("(%1,%2) grey %3").arg(x).arg(y).arg(grey)));
            }
        }
    }

    // Shrunk to 1x, the 2x picture is the 1x one: nothing moved or missing.
    void sharpBackgroundIsTheSamePicture()
    {
        QImage base;
        QImage sharp;
        QVERIFY(base.load(QStringLiteral(M50_ASSET_DIR "/background.jpg"), "JPEG"));
        QVERIFY(sharp.load(QStringLiteral(M50_ASSET_DIR "/background@2x.jpg"), "JPEG"));
        const QImage shrunk = sharp.scaled(base.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        qint64 difference = 0;
        for (int y = 0; y < base.height(); ++y)
            for (int x = 0; x < base.width(); ++x)
                difference += qAbs(qGray(base.pixel(x, y)) - qGray(shrunk.pixel(x, y)));
        const double mean = double(difference) / (base.width() * base.height());
        QVERIFY2(mean < 4, qPrintable(QString("mean grey difference %1").arg(mean)));
    }

private:
    static QByteArray settingsBytes()
    {
        QFile file(QStringLiteral(M50_SETTINGS_FILE));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QJsonObject settings()
    {
        return QJsonDocument::fromJson(settingsBytes()).object();
    }
};

// No QGuiApplication: the picture is only read, and Qt's offscreen platform
// leaves its screen objects behind at exit, which the leak checker reports.
QTEST_GUILESS_MAIN(TestAssets)
#include "tst_assets.moc"
