// Reading properties: KXD_Get writes settings, result fields, the version,
// the print-quality report and on-demand image analyses into the caller's
// buffer.
#include <cstring>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/kxd_internal.h"
#include "frame/search_pass.h"
#include "frame/services.h"
#include "kxd.h"

namespace {

// The array holds 11 characters plus the terminator. Property 398 reports 11, while 399 copies all
// 12 bytes, so a buffer sized from 398 needs one byte more.
const char kVersion[] = "vz(24.1.28)";

// Copies exactly four bytes with memcpy, so the caller's buffer needs no particular alignment. The
// constant 0 lets each property case return the call directly as its success code.
int putInt(void *buffer, int32_t value) {
    std::memcpy(buffer, &value, sizeof value);
    return 0;
}

// A zero or negative length leaves the buffer untouched and still counts as success. No terminator
// is added, so the caller has to learn the length from the matching length property.
int putBytes(void *buffer, const void *from, int32_t length) {
    if (length > 0)
        std::memcpy(buffer, from, static_cast<size_t>(length));
    return 0;
}

// A length bounded to what its buffer holds.
int32_t bounded(int32_t length, int32_t capacity) {
    // A negative length must become 0 here, because converting it to size_t for a copy would turn
    // it into a huge count.
    if (length < 0)
        return 0;
    return length < capacity ? length : capacity;
}

// Storage index of each grade property 451-467 in the report's strings.
int gradeSlot(int id) {
    // The storage order differs from the id order, so the slot cannot be computed from the id.
    // Slots 7 to 9 have no id here. The -1 for other ids tells getReport to go on to its next
    // lookup.
    switch (id) {
    case 462:
        return 0;
    case 459:
        return 1;
    case 460:
        return 2;
    case 461:
        return 3;
    case 463:
        return 4;
    case 464:
        return 5;
    case 465:
        return 6;
    case 466:
        return 10;
    case 467:
        return 11;
    case 452:
        return 12;
    case 455:
        return 13;
    case 453:
        return 14;
    case 454:
        return 15;
    case 456:
        return 16;
    case 457:
        return 17;
    case 458:
        return 18;
    case 451:
        return 19;
    default:
        return -1;
    }
}

// Byte offset of each per-parameter value 470-486 in a table entry.
int verifyValueOffset(int id) {
    // Offsets do not rise with the ids: 473 sits at 4 and 472 at 8. Bytes 20 to 23 and 48 to 103
    // have no id. Ids 483 and 484 also yield -1, because getReport answers them separately.
    switch (id) {
    case 471:
        return 0;
    case 473:
        return 4;
    case 472:
        return 8;
    case 474:
        return 12;
    case 475:
        return 16;
    case 478:
        return 24;
    case 477:
        return 28;
    case 480:
        return 32;
    case 479:
        return 36;
    case 482:
        return 40;
    case 481:
        return 44;
    case 476:
        return 104;
    case 470:
        return 108;
    case 485:
        return 112;
    case 486:
        return 116;
    default:
        return -1;
    }
}

int32_t dataValidationType(uint32_t formatMode) {
    // Only the low 12 bits count, and they must match a case exactly: 0x1300 reduces to 0x300 and
    // gives 5, but 0x301 matches nothing and gives 0.
    switch (formatMode & 0xFFFu) {
    case 0x1:
        return 1;
    case 0x3:
        return 2;
    case 0x9:
        return 3;
    case 0x200:
        return 4;
    case 0x300:
        return 5;
    case 0x400:
        return 6;
    case 0x500:
        return 7;
    case 0x600:
        return 8;
    case 0x700:
        return 9;
    default:
        return 0;
    }
}

// The word is unsigned, so the shift brings in zeros and the result is 0 or 1. The bit number must
// lie in 0 to 31.
int32_t bitOf(uint32_t word, int bit) {
    return static_cast<int32_t>((word >> bit) & 1u);
}

// Bit b switches the option on and bit c selects its variant: 0 is off, 1 is b alone, 2 is both.
// If b is clear, c is ignored.
int32_t triState(uint32_t word, int b, int c) {
    if (bitOf(word, b) == 0)
        return 0;
    return bitOf(word, c) ? 2 : 1;
}

// Properties 437 and 438: the text to transmit and its length.
int32_t transmitText(const DecoderContext *ctx, void *buffer) {
    // Both properties run through this one function so that the length from 438 matches the bytes
    // written by 437. A null buffer asks for the length alone.
    const DecodeResult &r = ctx->result;
    const uint8_t *body = r.formattedData;
    int32_t bodyLength = bounded(r.formattedLength, RESULT_FORMATTED_SIZE);
    const bool success = r.status >= StatusDecodeSuccess && r.status <= StatusDecodeSuccessHigh;
    // The raw data stands in for the formatted text only when the status lies in the success range
    // and no formatted text exists. With any other status the body remains the formatted text,
    // even if that is empty.
    if (success && bodyLength <= 0) {
        body = r.data;
        bodyLength = bounded(r.dataLength, RESULT_DATA_SIZE);
    }
    int32_t prefixLength = 0;
    // A nonzero positionedAimId leaves the prefix out of both the text and the length.
    if (r.prefixLength > 0 && ctx->settings.positionedAimId == 0)
        prefixLength = bounded(r.prefixLength, RESULT_PREFIX_SIZE);
    if (buffer != nullptr) {
        auto *out = static_cast<uint8_t *>(buffer);
        putBytes(out, r.prefixBuffer, prefixLength);
        // The body follows directly after the prefix with no separator: a 3-byte prefix and a
        // 10-byte body put the body at offset 3 and return 13. The caller's buffer must hold that
        // whole sum, since its size is not known here.
        putBytes(out + prefixLength, body, bodyLength);
    }
    return prefixLength + bodyLength;
}

int getSetting(DecoderContext *ctx, int id, void *buffer) {
    const DecoderSettings &s = ctx->settings;
    const ImageDesc &im = s.image;
    int bit = 0;
    // Single-bit properties are resolved first. When kxd_bitProperty returns a word, the answer is
    // that word's bit, and the switch below is never reached for that id.
    if (const uint32_t *word = kxd_bitProperty(ctx, id, &bit))
        return putInt(buffer, bitOf(*word, bit));

    switch (id) {
    case 0: {
        // Pointer properties write sizeof(intptr_t) bytes, which is 8 on a 64-bit platform, so the
        // caller's buffer must be pointer-sized rather than the four bytes that integer properties
        // need.
        auto p = reinterpret_cast<intptr_t>(im.pixels);
        std::memcpy(buffer, &p, sizeof p);
        return 0;
    }
    case 1:
        return putInt(buffer, im.width);
    case 2:
        return putInt(buffer, im.height);
    case 3:
        return putInt(buffer, im.lineDelta);
    case 4:
        return putInt(buffer, s.colourFormat);
    case 5: {
        auto p = reinterpret_cast<intptr_t>(im.greyBuffer);
        std::memcpy(buffer, &p, sizeof p);
        return 0;
    }
    case 30:
        return putInt(buffer, s.agcDesiredLight);
    case 35:
        return putInt(buffer, s.verifyStandard);
    case 43:
        return putInt(buffer, s.preprocessFilter);
    case 44:
        return putInt(buffer, s.quickAgcDesiredLight);
    case 45:
        return putInt(buffer, s.motionMode);
    case 46:
        return putInt(buffer, s.captureMode);
    case 47:
        return putInt(buffer, s.firstImage);
    case 49:
        return putInt(buffer, s.motionLevel);
    case 50: {
        auto p = reinterpret_cast<intptr_t>(im.analysisImage);
        std::memcpy(buffer, &p, sizeof p);
        return 0;
    }
    case 51:
        return putInt(buffer, im.analysisWord51);
    case 52:
        return putInt(buffer, im.analysisWord52);
    case 53:
        return putInt(buffer, im.analysisLineDelta);
    case 54:
        return putInt(buffer, ctx->tuning.option54);
    case 124:
        return putInt(buffer, static_cast<int32_t>(s.symbologyMask & SYM_GROUP_LINEAR));
    case 125:
        return putInt(buffer, static_cast<int32_t>(s.symbologyMask & SYM_GROUP_MATRIX));
    case 126:
        // The mask keeps bits 1 to 28, so bit 0 and the top three bits never show in this value.
        return putInt(buffer, static_cast<int32_t>(s.symbologyMask & 0x1FFFFFFEu));
    case 134:
        return putInt(buffer, static_cast<int32_t>(s.symbologyMaskEx & SYMX_GROUP));
    case 200:
        return putInt(buffer, triState(s.checkDigitOptions, 0, 16));
    case 201:
        return putInt(buffer, triState(s.checkDigitOptions, 1, 17));
    case 202: {
        const uint32_t w = s.checkDigitOptions;
        int32_t mode = 0;
        // Bits 2 and 3 are two separate enables with variants in bits 18 and 19. With both enables
        // set, only bit 19 decides between 5 and 6. For example, 0x40004 gives 2, 0xC gives 5 and
        // 0x8000C gives 6.
        if (bitOf(w, 2) && bitOf(w, 3))
            mode = bitOf(w, 19) ? 6 : 5;
        else if (bitOf(w, 2))
            mode = bitOf(w, 18) ? 2 : 1;
        else if (bitOf(w, 3))
            mode = bitOf(w, 19) ? 4 : 3;
        return putInt(buffer, mode);
    }
    case 204:
        return putInt(buffer, s.i2of5Lengths);
    case 206:
        // Reports 1 only when all eight low bits are set; a partial set such as 0xFE reads as 0.
        return putInt(buffer, (s.symbologyOptions & 0xFFu) == 0xFFu ? 1 : 0);
    case 209:
    case 210:
    case 211:
    case 212:
    case 213:
    case 214:
    case 215:
        return putInt(buffer, s.polarities[id - 209]);
    case 239:
        return putInt(buffer, static_cast<int32_t>((s.checkDigitOptions >> 6) & 3u));
    case 240:
        // Summarises the five options that 514 to 518 report one by one: enables in bits 8 to 12,
        // variants in bits 24 to 28. Any variant bit gives 2 once any enable is set, even if the
        // two belong to different options.
        if ((s.checkDigitOptions & (0x1Fu << 8)) == 0)
            return putInt(buffer, 0);
        return putInt(buffer, (s.checkDigitOptions & (0x1Fu << 24)) ? 2 : 1);
    case 241:
        return putInt(buffer, static_cast<int32_t>((s.checkDigitOptions >> 4) & 3u));
    case 243:
        // Each pharmacode word packs three fields: bit 0 (247 and 248), bits 1 to 5 (243 and 244)
        // and bits 6 to 22 (245 and 246). A word of 201 splits into 1, 4 and 3.
        return putInt(buffer, static_cast<int32_t>((s.pharmacodeMinWord >> 1) & 0x1Fu));
    case 244:
        return putInt(buffer, static_cast<int32_t>((s.pharmacodeMaxWord >> 1) & 0x1Fu));
    case 245:
        return putInt(buffer, static_cast<int32_t>((s.pharmacodeMinWord >> 6) & 0x1FFFFu));
    case 246:
        return putInt(buffer, static_cast<int32_t>((s.pharmacodeMaxWord >> 6) & 0x1FFFFu));
    case 247:
        return putInt(buffer, bitOf(s.pharmacodeMinWord, 0));
    case 248:
        return putInt(buffer, bitOf(s.pharmacodeMaxWord, 0));
    case 300:
        return putInt(buffer, s.operationMode);
    case 301:
        return putInt(buffer, s.stopFlag);
    case 302:
        return putInt(buffer, s.agcWindow.left);
    case 303:
        return putInt(buffer, s.agcWindow.top);
    case 304:
        return putInt(buffer, s.agcWindow.width);
    case 305:
        return putInt(buffer, s.agcWindow.height);
    case 306:
        return putInt(buffer, s.searchWindow.left);
    case 307:
        return putInt(buffer, s.searchWindow.top);
    case 308:
        return putInt(buffer, s.searchWindow.width);
    case 309:
        return putInt(buffer, s.searchWindow.height);
    case 310:
        // Two limits share this word. The low half is read unsigned and the high half, property
        // 318, as signed: 0xFFFF0064 gives 100 here and -1 there.
        return putInt(buffer, static_cast<int32_t>(s.timeLimits & 0xFFFFu));
    case 311:
        return putInt(buffer, s.securityLevel);
    case 312:
        return putInt(buffer, s.timeoutFactor);
    case 313:
        return putInt(buffer, s.targetTolerance);
    case 314:
        return putInt(buffer, static_cast<int32_t>(s.aimingPoint));
    case 315:
        return putInt(buffer, s.edgeThresholdLevel);
    case 316:
        return putInt(buffer, s.dpmCentreWindow);
    case 317:
        return putInt(buffer, s.quickPassTime);
    case 318:
        return putInt(buffer, static_cast<int16_t>(s.timeLimits >> 16));
    case 319:
        return putInt(buffer, s.indexedSlot);
    case 320:
        // The mask keeps the index within 0 to 3 whatever slot was stored. Property 319 returns
        // the slot unmasked, so a stored 5 reads back as 5 while this returns element 1.
        return putInt(buffer, s.indexedValues[s.indexedSlot & 3]);
    // Direct-part-mark type bits.
    case 351:
        return putInt(buffer, bitOf(s.searchOptions, 2));
    case 352:
        return putInt(buffer, bitOf(s.searchOptions, 3));
    case 359:
        return putInt(buffer, bitOf(s.searchOptions, 8));
    case 360:
        return putInt(buffer, bitOf(s.searchOptions, 9));
    case 361:
        return putInt(buffer, bitOf(s.searchOptions, 10));
    case 362:
        return putInt(buffer, bitOf(s.searchOptions, 11));
    case 365:
        return putInt(buffer, bitOf(s.searchOptions, 24));
    case 370:
        return putInt(buffer, bitOf(s.searchOptions, 14));
    case 371:
        return putInt(buffer, bitOf(s.searchOptions, 15));
    case 354:
        // Properties 354 and 372 each test the one preprocessMethod field for a single value, so
        // at most one of them reads 1. Property 375 returns the field itself.
        return putInt(buffer, s.preprocessMethod == 2 ? 1 : 0);
    case 363:
        // Properties 363, 364, 374 and 602 are all views of preprocessFilter, so at most one of
        // them is nonzero at a time.
        return putInt(buffer, s.preprocessFilter == 7 ? 1 : 0);
    case 364:
        return putInt(buffer, s.preprocessFilter == 12 ? 1 : 0);
    case 372:
        return putInt(buffer, s.preprocessMethod == 1 ? 1 : 0);
    case 374:
        return putInt(buffer, s.preprocessFilter == 8 ? 1 : 0);
    case 375:
        return putInt(buffer, s.preprocessMethod);
    case 376:
        return putInt(buffer, s.scanDensity);
    case 500:
    case 501:
    case 502:
    case 503:
        return putInt(buffer, s.minimumLengths[id - 500]);
    case 505: {
        auto p = reinterpret_cast<intptr_t>(im.decimatedBuffer);
        std::memcpy(buffer, &p, sizeof p);
        return 0;
    }
    case 506: {
        auto p = reinterpret_cast<intptr_t>(im.convolutionImage);
        std::memcpy(buffer, &p, sizeof p);
        return 0;
    }
    case 507:
        return putInt(buffer, im.convolutionType);
    case 509:
        return putInt(buffer, s.option509);
    case 510:
        // Reads the same array as 500 to 503, but through a named index because the id does not
        // follow on from that range.
        return putInt(buffer, s.minimumLengths[MINLEN_IATA2OF5]);
    case 511:
        return putInt(buffer, s.minimumLengths[MINLEN_MSI]);
    case 512:
        return putInt(buffer, static_cast<int32_t>(s.orientationFilter));
    case 513:
        return putInt(buffer, s.minimumQuality);
    case 514:
    case 515:
    case 516:
    case 517:
    case 518:
        // Both bit numbers move with the id: 516 tests bit 10 for the enable and bit 26 for the
        // variant.
        return putInt(buffer, triState(s.checkDigitOptions, 8 + (id - 514), 24 + (id - 514)));
    case 519:
    case 520:
    case 521:
    case 522:
    case 523:
    case 524:
        return putInt(buffer, s.maximumLengths[id - 519]);
    case 540:
        return putInt(buffer, ctx->tuning.tuning540);
    case 541:
    case 542:
    case 543:
    case 544:
    case 545:
    case 546:
    case 547:
    case 548:
        return putInt(buffer, ctx->tuning.tuning[id - 541]);
    case 590:
    case 591:
    case 592:
    case 593:
    case 594:
    case 595:
        return putInt(buffer, s.percentages[id - 590]);
    case 601:
        return putInt(buffer, s.positionedAimId);
    case 602:
        return putInt(buffer, s.preprocessFilter == 5 ? 1 : (s.preprocessFilter == 6 ? 2 : 0));
    case 606:
        return putInt(buffer, static_cast<int32_t>(s.option606));
    case 609:
        return putInt(buffer, s.duplicateDistance);
    case 610:
        return putInt(buffer, s.option610);
    case 800:
        return putInt(buffer, static_cast<int32_t>(s.resultFormatMode));
    case 803:
    case 804:
    case 805:
    case 806:
    case 807:
    case 808:
    case 809: {
        // The caller receives the string's address, not its characters. Ids 803 to 809 map to
        // entries 0 to 6.
        auto p = reinterpret_cast<intptr_t>(s.configStrings[id - 803]);
        std::memcpy(buffer, &p, sizeof p);
        return 0;
    }
    case 811:
        // Derived from the same word that property 800 returns whole, so the two cannot disagree.
        return putInt(buffer, dataValidationType(s.resultFormatMode));
    case 812: {
        auto p = reinterpret_cast<intptr_t>(s.uidConfigString);
        std::memcpy(buffer, &p, sizeof p);
        return 0;
    }
    default:
        return KXD_ERR_UNSUPPORTED;
    }
}

int getResult(DecoderContext *ctx, int id, void *buffer) {
    const DecodeResult &r = ctx->result;
    switch (id) {
    case 400:
        // Copies the whole array, so the buffer must be as large as the corners field, not just
        // one integer. Property 401 does the same with the centre.
        std::memcpy(buffer, r.corners, sizeof r.corners);
        return 0;
    case 401:
        std::memcpy(buffer, r.centre, sizeof r.centre);
        return 0;
    case 402:
        return putInt(buffer, static_cast<int32_t>(r.symbology));
    case 403:
        return putInt(buffer, r.dataLength);
    case 404:
        // The copy stops at RESULT_DATA_SIZE, whereas 403 returns the stored length as it is.
        return putBytes(buffer, r.data, bounded(r.dataLength, RESULT_DATA_SIZE));
    case 405:
        return putInt(buffer, r.aimModifier);
    case 406:
        return putInt(buffer, r.compositeFlag);
    case 407:
        return putInt(buffer, r.quality);
    case 408:
        return putInt(buffer, r.auxWord1);
    case 409:
        return putInt(buffer, r.auxWord2);
    case 410:
        return putInt(buffer, r.symbolTime);
    case 411:
        return putInt(buffer, r.decodeTime);
    case 412:
        return putInt(buffer, static_cast<int32_t>(r.symbologyEx));
    case 413:
    case 414:
    case 415:
    case 416:
    case 417:
    case 418:
        return putInt(buffer, r.passTimes[id - 413]);
    case 419:
        return putInt(buffer, r.formatStatus);
    case 420:
        return putInt(buffer, r.status);
    case 421:
        return putInt(buffer, r.secondDataLength);
    case 422:
        return putBytes(buffer, ctx->buffers.secondData,
                        bounded(r.secondDataLength, RESULT_SECOND_DATA_SIZE));
    case 423: {
        // The second half starts secondDataLength bytes in; copy no further
        // than the block's end.
        const int32_t start = bounded(r.secondDataLength, RESULT_SECOND_DATA_SIZE);
        // The second half is taken to be as long as the first, cut to the room that remains. In a
        // block of 100 bytes, a length of 60 would give start 60 and length 40.
        const int32_t length = bounded(r.secondDataLength, RESULT_SECOND_DATA_SIZE - start);
        return putBytes(buffer, ctx->buffers.secondData + start, length);
    }
    case 424:
    case 425:
    case 426:
    case 427:
        return putInt(buffer, r.secondDataWords[id - 424]);
    case 428:
        // Structured append packs three fields into one word. The two four-bit fields are stored
        // from zero and reported from one; the low byte is reported unchanged. 0x1305 reads as 2,
        // 4 and 5 through 428, 429 and 430.
        return putInt(buffer, static_cast<int32_t>((r.structuredAppend >> 12) & 0xFu) + 1);
    case 429:
        return putInt(buffer, static_cast<int32_t>((r.structuredAppend >> 8) & 0xFu) + 1);
    case 430:
        return putInt(buffer, static_cast<int32_t>(r.structuredAppend & 0xFFu));
    case 431:
        return putInt(buffer, r.resultFlags);
    case 432:
        return putInt(buffer, r.agcLightValue);
    case 433:
        // Packs the width in the low half and the height in the high half: 640 by 480 gives
        // 31457920. The sum is done unsigned so that a large height cannot cause signed overflow,
        // though the result may then read as negative.
        return putInt(buffer, static_cast<int32_t>(static_cast<uint32_t>(r.width) +
                                                   (static_cast<uint32_t>(r.height) << 16)));
    case 434:
        return putInt(buffer, toolbox_resultGrid(ctx));
    case 435:
        return putBytes(buffer, r.prefixBuffer, bounded(r.prefixLength, RESULT_PREFIX_SIZE));
    case 436:
        return putInt(buffer, r.prefixLength);
    case 437:
        // The returned length is dropped because the return value is the status; callers get the
        // length from 438.
        transmitText(ctx, buffer);
        return 0;
    case 438:
        return putInt(buffer, transmitText(ctx, nullptr));
    case 439:
        return putInt(buffer, r.operationResult);
    case 440:
        return putInt(buffer, r.startDelay);
    case 441:
        return putInt(buffer, r.aimSymbology);
    case 498:
        return putInt(buffer, r.saturationFlag);
    case 499:
        return putInt(buffer, r.focusQuality);
    default:
        return KXD_ERR_UNSUPPORTED;
    }
}

int getReport(DecoderContext *ctx, int id, void *buffer) {
    const VerifyReport &v = ctx->report;
    if (id == 450)
        return putInt(buffer, v.overall);
    // The lookups run in turn, each using -1 for an id it does not own. The id sets do not
    // overlap, so the order does not affect the answer.
    const int slot = gradeSlot(id);
    if (slot >= 0)
        return putBytes(buffer, v.grades[slot], VERIFY_GRADE_SIZE);
    const int offset = verifyValueOffset(id);
    if (offset >= 0) {
        // Any nonzero currentIndex selects the second table entry, so the index cannot run past
        // it.
        const int entry = (v.currentIndex == 0) ? 0 : 1;
        int32_t value;
        // The value sits at a byte offset inside the entry, so it is copied out instead of being
        // read through a cast pointer, which avoids alignment and aliasing trouble.
        std::memcpy(&value, v.parameterTable[entry] + offset, sizeof value);
        return putInt(buffer, value);
    }
    if (id == 483)
        return putInt(buffer, v.currentIndex != 0 ? 50 : 80);
    if (id == 484)
        return putInt(buffer, v.word484);
    // Within the range KXD_Get sends here, ids 468 and 469 end up at this return.
    return KXD_ERR_UNSUPPORTED;
}

} // namespace

extern "C" int KXD_Get(int handle, int id, void *buffer) {
    // Answered before the handle check, so the context size can be read without a valid handle.
    // With a null buffer this id falls through to the ordinary checks instead.
    if (id == decoderParam_contextSize && buffer != nullptr)
        return putInt(buffer, static_cast<int32_t>(sizeof(DecoderContext)));
    // The handle is tested before the buffer, so a call that is wrong in both ways reports
    // KXD_ERR_HANDLE. Nothing is written to the buffer on either error.
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    if (buffer == nullptr)
        return KXD_ERR_VALUE;
    DecoderContext *ctx = kxd_context();

    switch (id) {
    case 20: {
        // Hands out the address of the live context, not a copy, and needs a pointer-sized buffer.
        auto p = reinterpret_cast<intptr_t>(ctx);
        std::memcpy(buffer, &p, sizeof p);
        return 0;
    }
    case 21:
        // Properties 21 to 29, 39 and 48 call a frame service on each read instead of returning a
        // stored field, so reading them costs the work of that call.
        return putInt(buffer, frameServices().cgadda00(ctx, 0));
    case 22:
        return putInt(buffer, frameServices().cgadda00(ctx, 1));
    case 24:
    case 25:
    case 26:
    case 27:
        // Ids 24 to 27 become selectors 2 to 5; property 39 uses the same service with selector 8.
        return putInt(buffer, frameServices().ptenrd00(ctx, id - 22));
    case 28:
        return putInt(buffer, frameServices().cgacpg00(ctx, 6));
    case 29:
        return putInt(buffer, frameServices().cgacpg00(ctx, 7));
    case 39:
        return putInt(buffer, frameServices().ptenrd00(ctx, 8));
    case 40:
        return 0;
    case 48:
        return putInt(buffer, frameServices().cgaqcp00(ctx));
    case 398:
        return putInt(buffer, static_cast<int32_t>(sizeof kVersion - 1));
    case 399:
        std::memcpy(buffer, kVersion, sizeof kVersion);
        return 0;
    // Settable ids without a read.
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 31:
    case 87:
    case 88:
    case 89:
    case 525:
        // Rejecting these ids here keeps them from reaching getSetting and its single-bit lookup.
        return KXD_ERR_UNSUPPORTED;
    default:
        break;
    }
    // The 400s belong to the last result, with 450 to 486 split off for the print-quality report.
    // Gaps such as 442 to 449 still go to getResult, which rejects them. Every other id not
    // handled above is treated as a setting.
    if (id >= 400 && id <= 499) {
        if (id >= 450 && id <= 486)
            return getReport(ctx, id, buffer);
        return getResult(ctx, id, buffer);
    }
    return getSetting(ctx, id, buffer);
}

extern "C" int KXD_GetSearchReasons(int handle, KXD_SearchReasons *reasons) {
    // Makes the same checks in the same order as KXD_Get, and the caller's structure stays
    // untouched when either fails.
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    if (reasons == nullptr)
        return KXD_ERR_VALUE;
    const SearchReasons &r = kxd_context()->search.reasons;
    reasons->candidates = r.candidates;
    reasons->nearMisses = r.nearMisses;
    reasons->darkDots = r.darkDots;
    reasons->lightDots = r.lightDots;
    reasons->smallFinders = r.smallFinders;
    reasons->smallModuleRegions = r.smallModuleRegions;
    // The dot cluster and dot cover come from calls on the context, while the other members are
    // copied straight from the stored search reasons.
    reasons->dotCluster = search_dotCluster(kxd_context());
    reasons->dotCover = search_dotCover(kxd_context());
    reasons->matrixNearMisses = r.matrixNearMisses;
    return 0;
}
