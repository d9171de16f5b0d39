// Voting of characters over the scan lines of one candidate, the read
// built from the votes, and the confirmation of complete reads.
#include <algorithm>
#include <cstring>

#include "frame/context.h"
#include "linear/engine.h"
#include "linear/region.h"

namespace {

// The lowest index wins a tie. With no votes at all it returns 0, so a caller has to check the
// count of the leader as well.
int32_t leadingSymbology(const LinearVoteStore &v) {
    int32_t lead = 0;
    for (int32_t i = 1; i < kLinearSymbologies; ++i)
        if (v.decodeVotes[i] > v.decodeVotes[lead])
            lead = i;
    return lead;
}

// Keeps the largest quality sum and the votes of the candidate that reached it. An equal sum
// changes nothing, so the earlier leader stays.
void updateBest(VotePosition &r, int32_t c) {
    if (r.qualitySums[c] > r.bestQuality) {
        r.bestQuality = r.qualitySums[c];
        r.bestCount = r.votes[c];
    }
}

// Adds votes for a value with a quality sum, cast on scan lines first to
// last; a sixth distinct value is dropped.
void addCandidate(VotePosition &r, int32_t value, int32_t votes, int32_t quality, int32_t first,
                  int32_t last) {
    for (int32_t c = 0; c < r.candidates && c < kVoteCandidates; ++c) {
        if (r.values[c] == value) {
            r.votes[c] += votes;
            r.qualitySums[c] += quality;
            r.firstLine[c] = std::min(r.firstLine[c], first);
            r.lastLine[c] = std::max(r.lastLine[c], last);
            updateBest(r, c);
            return;
        }
    }
    if (r.candidates >= kVoteCandidates)
        return;
    const int32_t c = r.candidates++;
    r.values[c] = value;
    r.votes[c] = votes;
    r.qualitySums[c] = quality;
    r.firstLine[c] = first;
    r.lastLine[c] = last;
    updateBest(r, c);
}

int32_t securityLevel(const DecoderContext *ctx) {
    return ctx->settings.securityLevel;
}

} // namespace

// Prepares the store for a new candidate. Stale values, votes and counts may stay in the arrays,
// because candidates and countKinds bound what is read, and the first positive sum overwrites
// bestCount.
void cd1iiv00(DecoderContext *ctx) {
    LinearVoteStore &v = ctx->linear.vote;
    for (int32_t &c : v.decodeVotes)
        c = 0;
    v.countKinds = 0;
    v.line = 0;
    for (VotePosition &r : v.positions) {
        r.candidates = 0;
        r.bestQuality = 0;
    }
}

// Tallies how often each character count was seen; cd1vtd00 takes the read's length from this.
// Once the table is full a new count is dropped, while known ones still rise.
void cd1snc00(DecoderContext *ctx, int32_t count) {
    LinearVoteStore &v = ctx->linear.vote;
    for (int32_t i = 0; i < v.countKinds && i < kVoteCounts; ++i) {
        if (v.countValues[i] == count) {
            ++v.countFrequency[i];
            return;
        }
    }
    if (v.countKinds >= kVoteCounts)
        return;
    v.countValues[v.countKinds] = count;
    v.countFrequency[v.countKinds] = 1;
    ++v.countKinds;
}

void cd1clv00(DecoderContext *ctx, int32_t slot, int32_t direction) {
    LinearState &lin = ctx->linear;
    LinearVoteStore &v = lin.vote;
    const int32_t id = lin.locatorId;
    if (id < 0 || id >= kLinearSymbologies || slot < 0 || slot >= kLineSlots)
        return;
    // The symbology vote counts even if the line's characters are then dropped, so a later leader
    // can still emerge.
    ++v.decodeVotes[id];
    const int32_t lead = leadingSymbology(v);
    // Once the leader has two votes, a line of another symbology must not mix its characters into
    // the records. Its count is zeroed and no character vote is cast.
    if (v.decodeVotes[lead] >= 2 && lead != id) {
        lin.lineCharCount[slot] = 0;
        return;
    }
    int32_t count = lin.lineCharCount[slot];
    if (count <= 0)
        return;
    if (count > kLineChars)
        count = kLineChars;
    for (int32_t i = 0; i < count; ++i) {
        // Lines read the other way are aligned to the end of both arrays: character 0 of the loop
        // is the last entry and votes in the last record. The total length need not be known yet.
        const int32_t at = direction == 1 ? i : kLineChars - 1 - i;
        const int32_t value = lin.lineCharValues[slot][at];
        const int32_t quality = lin.lineCharQualities[slot][at];
        // A weak character casts no vote but keeps its place, so the characters after it still
        // vote in their own records.
        if (quality <= 68)
            continue;
        VotePosition &r = v.positions[direction == 1 ? i : kVoteRecords - 1 - i];
        addCandidate(r, value, 1, quality, v.line, v.line);
    }
    // The negative count marks the slot as voted: a second call on it stops at the count test and
    // adds no character votes twice.
    lin.lineCharCount[slot] = -count;
}

// Settles the length, picks the forward or backward records, elects one value per position and
// passes the result to the symbology's own check. Returns 1 for an accepted read. It needs the
// tallies of cd1snc00 and the votes of cd1clv00.
int32_t cd1vtd00(DecoderContext *ctx, int32_t line, int32_t length, int32_t minLines,
                 int32_t strict, int32_t mode) {
    LinearState &lin = ctx->linear;
    LinearVoteStore &v = lin.vote;
    const int32_t c = lin.locatorId;
    if (c < 0 || c >= kLinearSymbologies)
        return 0;
    if (v.countKinds <= 0 || v.decodeVotes[leadingSymbology(v)] <= 0 || leadingSymbology(v) != c)
        return 0;
    // The most frequent count; the larger on equal frequency.
    int32_t N = 0, F = 0;
    for (int32_t i = 0; i < v.countKinds && i < kVoteCounts; ++i) {
        // Length 8 seen twice and length 10 seen twice give 10.
        if (v.countFrequency[i] > F || (v.countFrequency[i] == F && v.countValues[i] > N)) {
            F = v.countFrequency[i];
            N = v.countValues[i];
        }
    }
    if (N <= 0)
        return 0;
    if (N > kLineChars)
        return 0; // a read never holds more characters than a line
    if ((c == 1 || c == 8 || c == 2 || c == 9 || c == 16) && F < 2)
        return 0;
    // Counts the positions with at least one vote in the first N and in the last N records, to
    // learn which reading directions contributed.
    int32_t uF = 0, uB = 0;
    for (int32_t k = 0; k < N; ++k) {
        uF += v.positions[k].candidates > 0;
        uB += v.positions[kVoteRecords - N + k].candidates > 0;
    }
    bool backward;
    if (uF == 0) {
        backward = uB > 0;
    } else if (uB == 0) {
        backward = false;
    } else if (F <= 1) {
        backward = uB >= uF; // drop the region with fewer used records (forward on a tie)
    } else {
        // Both directions have votes and the length was seen more than once, so the backward votes
        // join the forward records position by position.
        for (int32_t k = 0; k < N; ++k) {
            VotePosition &from = v.positions[kVoteRecords - N + k];
            VotePosition &to = v.positions[k];
            for (int32_t j = 0; j < from.candidates && j < kVoteCandidates; ++j)
                addCandidate(to, from.values[j], from.votes[j], from.qualitySums[j],
                             from.firstLine[j], from.lastLine[j]);
            // Emptying the source keeps a later call from adding the same votes again.
            from.candidates = 0;
            from.bestQuality = 0;
        }
        backward = false;
    }
    VotePosition *region = &v.positions[backward ? kVoteRecords - N : 0];
    const int32_t level = securityLevel(ctx);
    for (int32_t k = 0; k < N; ++k) {
        const VotePosition &r = region[k];
        const int32_t n = r.candidates;
        // A single position without votes refuses the whole read.
        if (n <= 0)
            return 0;
        int32_t total = 0, winner = -1;
        for (int32_t j = 0; j < n && j < kVoteCandidates; ++j) {
            total += r.votes[j];
            if (winner < 0 && r.qualitySums[j] == r.bestQuality)
                winner = j;
        }
        if (winner < 0)
            return 0;
        // A lone value needs a quality sum above 80. Competing values need as many votes for the
        // best as there are candidates, up to four: with three candidates, two votes are not
        // enough.
        if (n == 1 ? r.bestQuality <= 80 : r.bestCount < (n >= 4 ? 4 : n))
            return 0;
        // This is the winner's votes minus those of all its rivals: 5 of 7 votes give 10 - 7 = 3.
        // Level 2 takes one off, which makes the limits below stricter.
        int32_t margin = 2 * r.bestCount - total;
        if (level == 2)
            --margin;
        if ((c == 0 || c == 5 || c == 1 || c == 8) && margin < 2)
            return 0;
        if ((c == 2 || c == 16) && margin < 3)
            return 0;
        // A scratch across the bars spoils one character alike on the few
        // neighbouring lines it crosses (and on both slots of a line): a
        // weak code's character must be voted on lines at least an
        // eleventh of the driver's lines apart (of 17 lines not two
        // neighbours; of a region's 10 two lines, not one line's slots).
        if (region_isWeakCode(ctx, c) &&
            int64_t{r.lastLine[winner] - r.firstLine[winner]} * 11 < minLines)
            return 0;
        // The elected characters overwrite slot 0, so that line's own characters are lost even if
        // a later test refuses the read. The stored quality is a sum over lines, not that of one
        // line.
        lin.lineCharValues[0][k] = r.values[winner];
        lin.lineCharQualities[0][k] = r.bestQuality;
    }
    // In this mode the last Code 128 character may not rest on a single vote.
    if (mode == 2 && c == LinCode128) {
        const VotePosition &last = region[N - 1];
        if (last.candidates == 1 && last.bestCount == 1)
            return 0;
    }
    LinearGetDataFn getData = linear_getDataSlot(ctx, c);
    if (getData == nullptr || getData(ctx, lin.lineCharValues[0], lin.lineCharQualities[0], N) != 1)
        return 0;
    if (strict == 1) {
        const int64_t limit2 = 2 * static_cast<int64_t>(linearConfirmModuleLimit[c]);
        bool small;
        if (c == LinCode128)
            small = static_cast<int64_t>(length) * 10 / N < 11 * limit2;
        else
            small = lin.moduleEstimate < limit2;
        // Levels 11 and 12 set the votes required whatever the module size; otherwise only small
        // modules ask for three. Zero skips the extra test.
        int32_t t = 0;
        if (level == 11)
            t = 5;
        else if (level == 12)
            t = 7;
        else if (small)
            t = 3;
        if (t > 0) {
            if (line < minLines)
                return 0;
            for (int32_t k = 0; k < N; ++k) {
                const VotePosition &r = region[k];
                // Few votes are accepted if their mean quality is at least 100. With t = 3, two
                // votes summing to 190 refuse the read, two summing to 200 pass.
                if (r.bestQuality < 100 * static_cast<int64_t>(r.bestCount) && r.bestCount < t)
                    return 0;
            }
        }
    }
    int32_t ambiguous = 0;
    for (int32_t k = 0; k < N; ++k) {
        const VotePosition &r = region[k];
        if (r.candidates <= 1)
            continue;
        int32_t runner = -1, winner = -1;
        for (int32_t j = 0; j < r.candidates && j < kVoteCandidates; ++j) {
            // Values tied with the best sum are not taken as runner-up. If every value is tied
            // there is none, and the sum alone decides.
            if (r.qualitySums[j] == r.bestQuality) {
                if (winner < 0)
                    winner = j;
                continue;
            }
            if (runner < 0 || r.qualitySums[j] > r.qualitySums[runner])
                runner = j;
        }
        bool amb;
        if (runner < 0) {
            amb = r.bestQuality <= 299;
        } else {
            const int64_t wv = r.votes[winner], ws = r.qualitySums[winner];
            const int64_t rv = r.votes[runner], rs = r.qualitySums[runner];
            // The second test, divided by both vote counts, asks whether the runner-up's mean
            // quality is more than 10 higher. Winner 10 votes and 900, runner-up 5 votes and 525:
            // 500 < 5250 - 4500, so it is ambiguous despite the lead of 375.
            amb = r.bestQuality - rs <= 299 || (rv > 4 && wv * rv * 10 < rs * wv - ws * rv);
        }
        if (amb)
            ++ambiguous;
    }
    // One ambiguous position is tolerated, two refuse the read.
    return ambiguous >= 2 ? 0 : 1;
}

// The first read is saved, and later ones must equal it byte for byte. A mismatch empties the
// result and sets the read count back to 0.
void cd1egr01(DecoderContext *ctx, int32_t *readCount) {
    PreviousRead &prev = ctx->linear.previousRead;
    DecodeResult &r = ctx->result;
    int32_t len = r.dataLength;
    if (len < 0)
        len = 0;
    if (*readCount == 1) {
        const int32_t keep = len < 100 ? len : 100;
        // The true length is stored although at most 100 bytes are copied, so the comparison can
        // tell a longer read from its saved beginning.
        prev.length = len;
        std::memcpy(prev.bytes, r.data, static_cast<size_t>(keep));
        return;
    }
    // A read longer than the saved copy never matches it.
    const bool match =
        len == prev.length && len <= 100 && std::memcmp(prev.bytes, r.data, len) == 0;
    if (!match) {
        r.dataLength = 0;
        *readCount = 0;
    }
}

// Casts the line's votes first, then tries the line on its own, so it still contributes to the
// vote when getData refuses it.
int32_t linear_finishCompleteLine(DecoderContext *ctx, int32_t slot, int32_t direction,
                                  bool forward, int32_t *values, int32_t *qualities, int32_t count,
                                  LinearGetDataFn getData, int32_t refusedResult) {
    ctx->linear.lineCharCount[slot] = count;
    cd1clv00(ctx, slot, direction);
    // A backward line fills the end of the arrays, so its characters begin at kLineChars - count.
    // The count must not exceed kLineChars, or the offset turns negative.
    const int32_t from = forward ? 0 : kLineChars - count;
    return getData(ctx, values + from, qualities + from, count) == 1 ? kLinearDecoded
                                                                     : refusedResult;
}
