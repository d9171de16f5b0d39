// ID documents read from PDF417: driver's licences and identity cards (AAMVA
// and older layouts), and the two military identity cards. The records hold
// every field as NUL-terminated text; each array is one byte longer than the
// longest text it keeps.
#pragma once

#include <stdint.h>

struct IdDocumentRecord {
    int32_t subfileOffset;
    int32_t subfileLength;
    int32_t zSubfileOffset;
    int32_t zSubfileLength;
    char headerText[22];
    char subfileDirectory[21];
    char issuerId[7];
    char aamvaVersion[3];
    char jurisdictionVersion[3];
    char numberOfEntries[3];
    char fileType[7];
    char licenseNumber[26];
    char familyName[41];
    char firstName[41];
    char middleName[41];
    char givenNames[81];
    char familyNameTruncation[3];
    char firstNameTruncation[3];
    char middleNameTruncation[3];
    char mailAddress1[36];
    char mailAddress2[36];
    char mailCity[21];
    char mailState[3];
    char mailZip[12];
    char country[5];
    char birthDate[11];
    char sex[2];
    char eyeColor[4];
    char height[7];
    char heightCm[7];
    char issueDate[11];
    char expirationDate[11];
    char docDiscriminator[26];
    char licenseClass[7];
    char restrictions[13];
    char endorsements[6];
    char commercialCodes[5];
    char nameSuffix[6];
    char namePrefix[6];
    char fullName[36];
    char birthPlace[34];
    char under18Until[9];
    char under19Until[9];
    char under21Until[9];
    char race[4];
    char hairColor[13];
    char weightRange[2];
    char weightPounds[4];
    char weightKilograms[4];
    char auditInfo[26];
    char inventoryControl[26];
    char standardClass[5];
    char standardEndorsement[6];
    char standardRestriction[13];
    char classDescription[51];
    char endorsementDescription[51];
    char restrictionDescription[51];
    char cardRevisionDate[9];
    char hazmatExpirationDate[9];
    char complianceType[2];
    char limitedDurationIndicator[2];
    char organDonor[11];
    char veteranIndicator[2];
    char ssn[10];
    char issueTimestamp[27];
    char numberDuplicates[3];
    char nonResident[2];
    char custId[26];
    char akaBirthdate[9];
    char akaSsn[10];
    char akaLastName[36];
    char akaFirstName[36];
    char akaMiddleName[36];
    char akaSuffix[6];
    char akaName[36];
    char medCode[21];
    char akaPrefix[6];
    char permitClass[3];
    char permitExpiration[9];
    char permitId[26];
    char permitIssue[9];
    char permitRestriction[11];
    char permitEndorsement[7];
    char resAddress1[36];
    char resAddress2[36];
    char resCity[21];
    char resState[3];
    char resZip[12];
    char zSubfileType[3];
    char zSubfileData[1201];
    char bcDocumentVersion[2];
    char bcSecurityVersion[2];
    char bcPersonalHealthNumber[11];
    char colombiaAuthorizedCategories[17];
    char colombiaIdentificationType[2];
    char secondLastName[25];
    char colombiaBloodType[4];
    char ohio2000Field[3];
};

// Uniformed services identification card.
struct UsidRecord {
    char header[10];
    char idCode[5];
    char version[2];
    char sponsorFlag[2];
    char name[28];
    char pdIdentifier[10];
    char familySequenceNumber[2];
    char reserved[10];
    char deersDependentSuffix[3];
    char height[3];
    char weight[4];
    char hairColor[3];
    char eyeColor[3];
    char birthDate[10];
    char directCareFlag[2];
    char champusFlag[2];
    char commissaryFlag[2];
    char mwrFlag[2];
    char exchangeFlag[2];
    char champusEffectiveDate[10];
    char champusExpirationDate[10];
    char formNumber[7];
    char cardIssueDate[10];
    char cardExpirationDate[10];
    char securityCode[5];
    char serviceComponentCode[2];
    char status[7];
    char branchService[6];
    char rank[7];
    char payGrade[5];
    char genevaCode[4];
    char bloodType[4];
};

// Common access card. Base-32 fields are kept as written and converted
// (decimal text, or a date MMDDYYYY); a field that does not convert leaves its
// converted form empty.
struct CacRecord {
    char version[2];
    char personDesignatorIdentifier[7];
    char personDesignatorIdentifierDecimal[21];
    char personDesignator[2];
    char ediPersonIdentifier[8];
    char ediPersonIdentifierDecimal[21];
    char firstName[21];
    char lastName[27];
    char birthDate[5];
    char birthDateText[12];
    char personalCategory[2];
    char branch[2];
    char personalEntitlementCondition[3];
    char rank[7];
    char payPlan[3];
    char payPlanGrade[3];
    char cardIssueDate[5];
    char cardIssueDateText[12];
    char cardExpirationDate[5];
    char cardExpirationDateText[12];
    char cardInstanceIdentifier[2];
    char middleNameInitial[2];
};

struct IdWork {
    IdDocumentRecord doc;
    UsidRecord usid;
    CacRecord cac;
};

// Layouts of IdDocumentRecord as recognised.
enum IdLayout : int32_t {
    IdLayoutNone = 0,
    IdLayoutAamva = 1,
    IdLayoutOhio = 2,
    IdLayoutBritishColumbia = 5,
    IdLayoutColombia = 8,
};

// Document kinds passed to the field getters and formatters.
enum IdKind : int32_t {
    IdKindLicence = 0,
    IdKindIdentity = 1,
    IdKindUsid = 2,
    IdKindCac1 = 3,
    IdKindCacN = 4,
    IdKindEnhanced = 5,
};

// ---- Parsing ----
// Recognises the layout of data (AAMVA header and subfile directory, or one
// of the older layouts, which it reads whole); returns an IdLayout.
int32_t preaaa00(IdDocumentRecord &rec, const uint8_t *data, int32_t length);
// Reads the data elements of an AAMVA subfile and the jurisdiction subfile.
void preapr00(IdDocumentRecord &rec, const uint8_t *data, int32_t length);
int32_t old_OH_DL_parser(IdDocumentRecord &rec, const uint8_t *data, int32_t length);
int32_t BC_DL_parser(IdDocumentRecord &rec, const uint8_t *data, int32_t length);
int32_t COLOMBIA_parserDL(IdDocumentRecord &rec, const uint8_t *data, int32_t length);
int32_t COLOMBIA_parserID(IdDocumentRecord &rec, const uint8_t *data, int32_t length);
// Military cards: recognition and fields (kind IdKindUsid, IdKindCac1 or
// IdKindCacN).
bool preoaaui00(UsidRecord &rec, const uint8_t *data, int32_t length);
bool preoaacc00(const uint8_t *data, int32_t length);
void preopr00(UsidRecord &usid, CacRecord &cac, const uint8_t *data, int32_t length, int32_t kind);
// Base-32 text ('0'-'9', 'A'-'V') as decimal text into out (21 bytes); false
// for another character or a value beyond 64 bits. Zero gives "".
bool preob2o100(const char *text, int32_t length, char *out);
// The date dayCount days after 1 January 1000 as MMDDYYYY into out (12 bytes).
void preocnet00(int64_t dayCount, char *out);

// ---- Field values ----
// A bounded text sink: appends cut at the capacity and remember that they did.
struct IdSink {
    char *p;
    int32_t capacity;
    int32_t length;
    bool full;
};
void idSinkAdd(IdSink &s, const char *bytes, int32_t length);
void idSinkText(IdSink &s, const char *text);

// Options of a field code are read from opts at pos (advanced), never at or
// past end.
struct IdFieldCall {
    const IdWork *work;
    int32_t kind;
    const char *opts;
    int32_t end;
};
// Appends the value of code, shaped by its options, to sink.
void frapgt00(IdSink &sink, int32_t &pos, const IdFieldCall &call, int32_t code);
// Rewrites an 8-character date (9 for the military kinds) as MMDDYYYY into out
// (9 bytes); false for an invalid date.
bool idNormaliseDate(const char *value, const char *version, const char *country, int32_t kind,
                     char *out);
