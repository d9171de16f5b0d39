// Edge-list regularisation of timing-pattern probes.
#include "frame/edge_regular.h"

#include <cstring>

#include "linear/profile.h"

namespace {

constexpr int32_t kBackup = 256;     // start of the backup area in the slot
constexpr int32_t kMaxEntries = 256; // longest regularised edge list
constexpr int32_t kPlaceholder = -1; // an edge still to be placed

void sortAscending(int32_t *v, int32_t n) {
    for (int32_t i = 1; i < n; ++i) {
        const int32_t x = v[i];
        int32_t j = i;
        while (j > 0 && v[j - 1] > x) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
}

struct EdgeList {
    int32_t *entries; // the slot's edges[0..256]
    int32_t count;

    bool push(int32_t value) {
        if (count >= kMaxEntries)
            return false;
        entries[count++] = value;
        return true;
    }
    bool pushPlaceholders(int64_t k) {
        for (int64_t i = 0; i < k; ++i)
            if (!push(kPlaceholder))
                return false;
        return true;
    }
};

// The strongest extremum of the derivative strictly inside (lo, hi): a local
// minimum below -limit for falling edges, a local maximum above limit for
// rising ones. -1 when there is none.
int32_t strongestExtremum(const int32_t *d, int32_t lo, int32_t hi, bool falling, int32_t limit) {
    int32_t best = -1;
    for (int32_t i = lo + 1; i <= hi - 1; ++i) {
        if (falling) {
            if (d[i] < -limit && d[i] < d[i - 1] && d[i] <= d[i + 1] &&
                (best < 0 || d[i] < d[best]))
                best = i;
        } else {
            if (d[i] > limit && d[i] > d[i - 1] && d[i] >= d[i + 1] && (best < 0 || d[i] > d[best]))
                best = i;
        }
    }
    return best;
}

int32_t giveUp(ProbeEdgeSlot *slot, int32_t n) {
    std::memcpy(slot->widths, slot->widths + kBackup, sizeof(int32_t) * static_cast<size_t>(n));
    std::memcpy(slot->edges, slot->edges + kBackup, sizeof(int32_t) * static_cast<size_t>(n + 1));
    slot->count = n;
    return n;
}

} // namespace

int32_t poemrv00(const int32_t *derivative, ProbeEdgeSlot *slot, const EdgeProbe *probe, int32_t T,
                 int32_t selector, int32_t endMode, int32_t expected) {
    if (slot == nullptr || probe == nullptr || derivative == nullptr)
        return 0;
    const int32_t n = slot->count;
    if (n < 6 || 2 * (n + 1) > 511)
        return 0;
    const int32_t length = probe->length;
    if (length < 1 || length > kProbeMaxSamples)
        return 0;
    int32_t *w = slot->widths;
    int32_t *e = slot->edges;
    std::memcpy(w + kBackup, w, sizeof(int32_t) * static_cast<size_t>(n));

    // Pitch of two modules from the pair sums near the third smallest.
    int32_t sums[kBackup];
    for (int32_t i = 0; i + 1 < n; ++i)
        sums[i] = static_cast<int32_t>(static_cast<int64_t>(w[i]) + w[i + 1]);
    int32_t sorted[kBackup];
    std::memcpy(sorted, sums, sizeof(int32_t) * static_cast<size_t>(n - 1));
    sortAscending(sorted, n - 1);
    const int64_t R = sorted[2];
    int32_t kept = 0;
    for (int32_t i = 0; i < n - 1; ++i)
        if (sums[i] >= 3 * R / 4 && sums[i] <= 13 * R / 10)
            sorted[kept++] = sums[i];
    std::memcpy(e + kBackup, e, sizeof(int32_t) * static_cast<size_t>(n + 1));
    if (4 * kept < n)
        return 0;
    sortAscending(sorted, kept);
    const int32_t M = sorted[kept / 2];
    if (M < 1)
        return 0;
    const int32_t H = M >> 1;
    const int32_t Q = M >> 2;

    // The new list is built over the old one, which is read from the backup.
    const int32_t *old = e + kBackup;
    EdgeList list{e, 0};
    if (expected != 0 && (expected < 1 || n < expected - 1) && old[0] > H + Q) {
        if (!list.pushPlaceholders(2 * ((static_cast<int64_t>(H) + old[0]) / M)))
            return giveUp(slot, n);
    }
    if (!list.push(old[0]))
        return giveUp(slot, n);
    for (int32_t i = 1; i <= n; ++i) {
        const int64_t gap = static_cast<int64_t>(old[i]) - old[i - 1];
        if (gap >= M && !list.pushPlaceholders(2 * (gap / M)))
            return giveUp(slot, n);
        if (!list.push(old[i]))
            return giveUp(slot, n);
    }

    // Complete the end so that the list ends with a rising edge.
    const int64_t G = 10 * static_cast<int64_t>(length) - old[n];
    const int32_t m = list.count;
    const bool caseA = (m % 2 == 0 && endMode == 0) || (m % 2 == 1 && endMode == 1);
    bool ok = true;
    if (caseA) {
        if (G <= Q) {
            const int32_t drop = endMode == 0 ? 2 : 1;
            if (list.count <= drop)
                return giveUp(slot, n);
            list.count -= drop;
        } else if (G < Q + M) {
            if (endMode == 1)
                ok = list.pushPlaceholders(1);
        } else {
            ok = list.pushPlaceholders(2 * ((G - Q) / M) + (endMode == 1 ? 1 : 0));
        }
    } else {
        if (G >= H + Q)
            ok = list.pushPlaceholders(1 + 2 * ((G - H - Q) / M) + (endMode == 1 ? 1 : 0));
        else if (endMode == 0)
            list.count -= 1;
    }
    if (!ok)
        return giveUp(slot, n);

    // Place the placeholders from the pitch, refined to the derivative.
    const int32_t last = list.count - 1;
    const int32_t limit = selector < 4 ? 2 * T / 3 : 4 * T / 5;
    const int64_t farEnd = 10 * static_cast<int64_t>(length - 1);
    for (int32_t u = 0; u <= last; ++u) {
        if (e[u] != kPlaceholder)
            continue;
        int64_t p = -1;
        bool found = false;
        const int32_t reach = u > last - u ? u : last - u;
        for (int32_t J = 2; J <= reach && !found; J += 2) {
            if (u - J >= 0 && e[u - J] != kPlaceholder) {
                p = e[u - J] + static_cast<int64_t>(J / 2) * M;
                found = true;
            } else if (u + J <= last && e[u + J] != kPlaceholder) {
                p = e[u + J] - static_cast<int64_t>(J / 2) * M;
                if (p < 0)
                    return giveUp(slot, n);
                found = true;
            }
        }
        if (!found)
            return giveUp(slot, n);
        if (u > 0 && p <= e[u - 1])
            return giveUp(slot, n);
        if (u < last && e[u + 1] != kPlaceholder && e[u + 1] <= p)
            return giveUp(slot, n);
        if (p > 0 && p < farEnd) {
            const int64_t lo = (p - Q < 1) ? 0 : (p - Q) / 10;
            const int64_t hi = (p + Q >= farEnd) ? length - 1 : (p + Q) / 10;
            const int32_t at = strongestExtremum(derivative, static_cast<int32_t>(lo),
                                                 static_cast<int32_t>(hi), u % 2 == 0, limit);
            if (at >= 0) {
                const int64_t refined = sml1cm00(derivative, at, length);
                const int64_t off = refined > p ? refined - p : p - refined;
                if (off < M / 4)
                    p = refined;
            }
        }
        if (p > INT32_MAX)
            return giveUp(slot, n);
        e[u] = static_cast<int32_t>(p);
    }
    if (list.count < 2)
        return giveUp(slot, n);
    for (int32_t k = 0; k < last; ++k)
        w[k] = static_cast<int32_t>(static_cast<int64_t>(e[k + 1]) - e[k]);
    slot->count = last;
    return last;
}
