// Sample ID-document data of every layout the ID-document stage reads.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// AAMVA data: header, directory (with a "ZV" jurisdiction subfile unless the
// version is "01"), the DL subfile of the given elements (one a line, the
// subfile padded with a line that is not read to subfileLength when given)
// and an 8-byte Z subfile.
inline std::string aamvaSample(const std::string &version, const std::vector<std::string> &elements,
                               int subfileLength = 0, const std::string &iin = "636000") {
    const bool v01 = version == "01";
    std::string sub = "DL";
    for (const auto &e : elements) {
        sub += e + "\n";
    }
    if (subfileLength > 0 && static_cast<int>(sub.size()) + 5 <= subfileLength) {
        sub += "DZZ" + std::string(static_cast<size_t>(subfileLength) - sub.size() - 4, 'x') + "\n";
    }
    sub.back() = '\r';
    const std::string head = "@\n\x1e\rANSI " + iin + version + (v01 ? "01" : "0002");
    const int offset = static_cast<int>(head.size()) + (v01 ? 10 : 20);
    char dir[32];
    if (v01) {
        std::snprintf(dir, sizeof(dir), "DL%04d%04d", offset, static_cast<int>(sub.size()));
    } else {
        std::snprintf(dir, sizeof(dir), "DL%04d%04dZV%04d0008", offset,
                      static_cast<int>(sub.size()), offset + static_cast<int>(sub.size()));
    }
    return head + dir + sub + (v01 ? "" : "ZVZVA01\r");
}

// A version 08 licence of John Albert Doe.
inline std::string licenceSample(bool withExpiry = true) {
    std::vector<std::string> e = {
        "DAQD1234567", "DCSDOE",    "DACJOHN",      "DADALBERT", "DCUNONE",       "DAG123 MAIN ST",
        "DAIANYTOWN",  "DAJVA",     "DAK123456789", "DCGUSA",    "DBB01-31-1990", "DBC1",
        "DAYBRO",      "DAU070 in", "DBD01312020",  "DCFDD123",  "DCAD",          "DCBNONE",
        "DCDNONE",     "DDAF",      "DDEN",         "DDFN",      "DDGN",          "DAZBRN"};
    if (withExpiry) {
        e.push_back("DBA01312030");
    }
    return aamvaSample("08", e);
}

// Old Ohio: city, names, address, IIN and licence "0102..." (two letters).
inline std::string ohioSample(const std::string &city = "COLUMBUS",
                              const std::string &family = "DOE") {
    return "OH" + city + "^" + family + "$JOHN$A^123 MAIN ST^636023" + "0102345678" + "=" + "2501" +
           "19900131" + "00" + "43215-1234 D A EM510180 BRNBLU";
}

// British Columbia: the city appears twice; repeat gives the second one.
inline std::string bcSample(const std::string &repeat = "VICTORIA") {
    std::string s = "%BCVICTORIA^DOE,$JOHN ALBERT^123 MAIN ST$" + repeat + " BC  V8W 1A1^?;" +
                    "636028" + "1234567" + "=";
    std::string tail = "2501"
                       "19900131"
                       "=?_%";         // bytes 1-16 behind '='
    tail += "12";                      // 17, 18 versions
    tail += std::string(27, '0');      // 19-45
    tail += "M180082BRNBLU9876543210"; // 46-68
    return s + tail + "?";
}

// Colombian identity card (fields at fixed places).
inline std::string colombiaIdSample(const std::string &family = "GARCIA") {
    std::string s(48, '0');
    auto field = [](std::string v, size_t n) {
        v.resize(n, ' ');
        return v;
    };
    s += "1234567890";       // 48-58 number
    s += field(family, 23);  // 58-81
    s += field("LOPEZ", 23); // 81-104
    s += field("MARIA", 23); // 104-127
    s += field("ELENA", 23); // 127-150
    s += "0";                // 150
    s += "F";                // 151 sex
    s += "19900131";         // 152-160 birth
    s += "000000";           // 160-166
    s += "O+ ";              // 166-169 blood type
    s += "0000";
    return s;
}

// CAC: version '1' (88 bytes) or 'N' (89 bytes with the middle initial).
inline std::string cacSample(char version = '1', char designator = 'P') {
    auto field = [](std::string v, size_t n) {
        v.resize(n, ' ');
        return v;
    };
    std::string s(1, version);
    s += "00001V";          // 1-7 person designator identifier (63)
    s += designator;        // 7
    s += "000001V";         // 8-15 EDI identifier (63)
    s += field("JOHN", 20); // 15-35
    s += field("DOE", 26);  // 35-61
    s += "B4LQ";            // 61-65 birth: 1 January 2000
    s += "V";               // 65
    s += "A";               // 66
    s += "01";              // 67-69
    s += field("CPT", 6);   // 69-75
    s += "ME";              // 75-77
    s += "03";              // 77-79
    s += "B4LQ";            // 79-83 issue
    s += "BB00";            // 83-87 expiry
    s += "A";               // 87
    if (version == 'N') {
        s += "Q"; // 88 middle initial
    }
    return s;
}

// USID of 155 bytes; dates YYYYMMMDD.
inline std::string usidSample() {
    auto field = [](std::string v, size_t n) {
        v.resize(n, ' ');
        return v;
    };
    std::string s = "IDUS1AB12";  // 0-9 header
    s += "S";                     // 9 sponsor flag
    s += field("DOE,JOHN A", 27); // 10-37
    s += "123456789";             // 37-46
    s += "1";                     // 46
    s += field("", 9);            // 47-56 reserved
    s += "01";                    // 56-58
    s += "70";                    // 58-60 height (inches)
    s += "180";                   // 60-63 weight
    s += "BR";                    // 63-65 hair
    s += "BL";                    // 65-67 eyes
    s += "1990JAN31";             // 67-76 birth
    s += "YNYYN";                 // 76-81 flags
    s += "2020JAN01";             // 81-90
    s += "2030DEC31";             // 90-99
    s += "DD2A  ";                // 99-105
    s += "2020FEB29";             // 105-114 issue
    s += "2030JAN31";             // 114-123 expiry
    s += "ABCD";                  // 123-127
    s += "A";                     // 127
    s += field("ACTIVE", 6);      // 128-134
    s += field("ARMY", 5);        // 134-139
    s += field("CPT", 6);         // 139-145
    s += field("O3", 4);          // 145-149
    s += "III";                   // 149-152
    s += "AB+";                   // 152-155
    return s;
}

// data with its control characters written as zint escapes (for --esc).
inline std::string zintEscaped(const std::string &data) {
    std::string s;
    for (unsigned char c : data) {
        if (c == '\n') {
            s += "\\n";
        } else if (c == '\r') {
            s += "\\r";
        } else if (c == '\\') {
            s += "\\\\";
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            s += hex;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}
