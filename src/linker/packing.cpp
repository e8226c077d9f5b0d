/*
 * Decides which bank holds each module, given the unit sizes, the shared-variable pairs and the
 * bank layout's checks. Modules that must be visible together are first joined into groups with a
 * union-find table, and a group is never split over banks. The groups are then placed from the
 * most to the least constrained: the main program's group, pinned groups, banks with a length
 * override, and finally first-fit decreasing packing over the banks still empty. Each step marks
 * what it has placed, so the order of the steps matters. Unit 0, the main program, belongs to no
 * group.
 */
#include <algorithm>
#include <map>

#include "common/text.h"
#include "linker/link_messages.h"
#include "linker/link_report.h"
#include "linker/linker.h"

namespace mvn {

namespace {

namespace msg = link_messages;

// An entry outside the table counts as a root.
std::size_t parentOf(std::span<std::int64_t> parent, std::size_t i) {
  const std::int64_t p = parent[i];
  return p < 0 || static_cast<std::size_t>(p) >= parent.size() ? i : static_cast<std::size_t>(p);
}

// Two walks: the first finds the root, the second points each entry on the way straight at it.
// With parents {0, 0, 1, 2}, a search from 3 passes 2 and 1, returns 0 and leaves {0, 0, 0, 0}.
std::size_t findRoot(std::span<std::int64_t> parent, std::size_t i) {
  std::size_t root = i;
  // Bounded by the count: a table with a cycle stops instead of spinning.
  for (std::size_t steps = 0; steps < parent.size() && parentOf(parent, root) != root; ++steps)
    root = parentOf(parent, root);
  for (std::size_t steps = 0; steps < parent.size() && i != root; ++steps) {
    const std::size_t next = parentOf(parent, i);
    parent[i] = static_cast<std::int64_t>(root);
    i = next;
  }
  return root;
}

std::string joinedNames(std::span<const ModuleUnit> units, const std::vector<std::size_t>& members) {
  std::vector<std::string> names;
  for (std::size_t m : members) names.push_back(units[m].name);
  return join(names, ", ");
}

std::int64_t totalOf(std::span<const std::int64_t> sizes, const std::vector<std::size_t>& members) {
  std::int64_t total = 0;
  for (std::size_t m : members) total += sizes[m];
  return total;
}

// The capacity of one bank for the main group and pinned modules: its override,
// else its own size. A bank smaller than the first one must not take more than it holds.
std::int64_t bankRoom(const PagingConfig& config, const BankLayoutChecks& checks, std::size_t b) {
  return checks.length_override[b].value_or(config.banks[b].size);
}

// Holds the working state of one assignment and is meant for a single run(). It keeps references
// and spans to the caller's data, which must outlive it.
class BankAssignment {
 public:
  BankAssignment(DiagnosticSink& sink, std::span<const ModuleUnit> units, std::span<const std::int64_t> sizes,
                 std::span<const SharedVariablePair> pairs, const BankLayoutChecks& checks, const PagingConfig& config)
      : sink_(sink), units_(units), sizes_(sizes), pairs_(pairs), checks_(checks), config_(config) {
    contents_.resize(config.banks.size());
    // Free groups are packed against the first bank's size; the window length stands in when no
    // banks are configured.
    capacity_ = config.banks.empty() ? config.window.length : config.banks.front().size;
  }

  Result<std::vector<BankContent>> run() {
    group();
    if (auto s = placeMainGroup(); !s) return fail(s.error());
    if (auto s = placePinnedGroups(); !s) return fail(s.error());
    fillNarrowedBanks();
    // Packing is skipped once the sink holds an error, including one reported before this run; the
    // contents gathered so far are returned.
    if (sink_.hasErrors()) return std::move(contents_);
    auto s = packFreeGroups();
    if (!s) return fail(s.error());
    return std::move(contents_);
  }

 private:
  // Builds the groups in two rounds. Modules tied by a shared variable are joined first; then
  // those whose variables the main program accesses, and those pinned to the default page's bank,
  // are chained into one main group. If module 1 accesses module 2 and the main program accesses
  // module 2, all of {1, 2} becomes the main group.
  void group() {
    const std::size_t n = units_.size();
    parent_.resize(n);
    for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<std::int64_t>(i);
    for (const auto& p : pairs_)
      if (p.referencing != 0) joinUnitGroups(parent_, n, p.referencing, p.owning);
    std::optional<std::size_t> main;
    // Links each unit to the one passed before it, which is enough to connect them all.
    auto joinMain = [&](std::size_t u) {
      if (main) joinUnitGroups(parent_, n, u, *main);
      main = u;
    };
    for (const auto& p : pairs_)
      if (p.referencing == 0) joinMain(p.owning);
    if (checks_.default_page_bank)
      for (std::size_t u = 1; u < n; ++u)
        if (checks_.pin[u] == checks_.default_page_bank) joinMain(u);
    // Starts at 1 to leave the main program out. Going up in index also makes a group's first
    // member its lowest unit, whose name later stands for the group.
    for (std::size_t u = 1; u < n; ++u) {
      const std::size_t root = findRoot(parent_, u);
      auto [at, added] = groupIndex_.try_emplace(root, groups_.size());
      if (added) groups_.emplace_back();
      groups_[at->second].push_back(u);
    }
    // The root is looked up again because later joins may have changed it.
    if (main) mainGroup_ = groupIndex_.at(findRoot(parent_, *main));
    placed_.assign(groups_.size(), false);
  }

  void setContent(std::size_t b, const std::vector<std::size_t>& members) {
    for (std::size_t m : members) {
      contents_[b].items.push_back(BankItem{units_[m].name, sizes_[m]});
      contents_[b].total += sizes_[m];
    }
  }

  Status placeMainGroup() {
    if (!mainGroup_) return {};
    const auto& members = groups_[*mainGroup_];
    // Marked even when the group turns out not to fit, so that the later steps do not place it a
    // second time.
    placed_[*mainGroup_] = true;
    const std::int64_t total = totalOf(sizes_, members);
    const auto b = checks_.default_page_bank;
    // Without a bank for the default page the group has nowhere to go and is reported in the same
    // way as one that is too large.
    if (b && total <= bankRoom(config_, checks_, *b)) {
      setContent(*b, members);
      return {};
    }
    return report(sink_, msg::mainGroupDoesNotFit(joinedNames(units_, members), config_.default_page, total));
  }

  // One pinned member takes its whole group along. Groups are collected per bank before anything
  // is placed, so the room is tested against their sum: two groups of 6000 pinned to a bank of
  // 10000 are refused together, though each alone would fit.
  Status placePinnedGroups() {
    std::map<std::size_t, std::vector<std::size_t>> byBank;  // bank order
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (placed_[g]) continue;
      std::optional<std::size_t> first;
      for (std::size_t m : groups_[g]) {
        const auto pin = checks_.pin[m];
        if (!pin) continue;
        if (!first) {
          first = m;
          continue;
        }
        // Later pins are compared with the first one found. After a conflict the group still
        // counts towards the first pin's bank, so the remaining checks go on.
        if (*pin != *checks_.pin[*first])
          if (auto s = report(sink_, msg::groupPinnedApart(units_[*first].name, units_[m].name,
                                                           config_.banks[*checks_.pin[*first]].id,
                                                           config_.banks[*pin].id));
              !s)
            return s;
      }
      if (!first) continue;
      placed_[g] = true;
      auto& members = byBank[*checks_.pin[*first]];
      members.insert(members.end(), groups_[g].begin(), groups_[g].end());
    }
    for (const auto& [b, members] : byBank) {
      const std::int64_t total = totalOf(sizes_, members);
      // The bank is still empty here: modules pinned to the default page's bank went into the main
      // group, which has already been placed.
      if (total <= bankRoom(config_, checks_, b)) {
        setContent(b, members);
        continue;
      }
      if (auto s = report(sink_, msg::pinnedDoNotFit(joinedNames(units_, members), config_.banks[b].id, total)); !s)
        return s;
    }
    return {};
  }

  std::vector<std::size_t> freeGroupsBySize() const {
    std::vector<std::size_t> order;
    for (std::size_t g = 0; g < groups_.size(); ++g)
      if (!placed_[g]) order.push_back(g);
    // The stable sort keeps groups of equal size in group order, so the layout is the same from
    // run to run.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return totalOf(sizes_, groups_[a]) > totalOf(sizes_, groups_[b]);
    });
    return order;
  }

  // A second bank with an id already seen would share its page with the first,
  // and the two contents would be written over each other; it takes nothing.
  bool repeatsEarlierId(std::size_t b) const {
    for (std::size_t e = 0; e < b; ++e)
      if (config_.banks[e].id == config_.banks[b].id) return true;
    return false;
  }

  // Banks with a length override are filled here because the packing step assumes one capacity and
  // passes them over. The largest free groups are tried first and those too large are skipped:
  // with 6000 bytes of room and groups of 7000, 5000, 1500 and 800, the bank takes 5000 and 800
  // and keeps 200 free.
  void fillNarrowedBanks() {
    for (std::size_t b = 0; b < contents_.size(); ++b) {
      if (!checks_.length_override[b] || repeatsEarlierId(b)) continue;
      // What the main group or pinned modules already occupy is not available.
      std::int64_t room = *checks_.length_override[b] - contents_[b].total;
      if (room < 1) continue;
      for (std::size_t g : freeGroupsBySize()) {
        const std::int64_t total = totalOf(sizes_, groups_[g]);
        if (total > room) continue;
        setContent(b, groups_[g]);
        placed_[g] = true;
        room -= total;
      }
    }
  }

  // Each group enters the packing as one candidate under its first member's name, and that name is
  // the key by which the finished bin is turned back into modules. Bins are formed without regard
  // to particular banks and matched to them afterwards.
  Status packFreeGroups() {
    std::vector<PackCandidate> candidates;
    std::unordered_map<std::string, std::vector<std::size_t>> members;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (placed_[g]) continue;
      const std::string& name = units_[groups_[g].front()].name;
      candidates.push_back(PackCandidate{name, totalOf(sizes_, groups_[g])});
      members.emplace(name, groups_[g]);
    }
    auto bins = packBanks(candidates, capacity_);
    if (!bins) return fail(bins.error());
    std::vector<bool> taken(bins->size(), false);
    std::size_t left = bins->size();
    for (std::size_t b = 0; b < contents_.size() && left > 0; ++b) {
      // A bin needs a bank to itself, so a bank already holding the main group or pinned modules
      // gets nothing more, whatever room it has left.
      if (checks_.excluded[b] || !contents_[b].items.empty() || checks_.length_override[b] || repeatsEarlierId(b))
        continue;
      // The next bin that this bank can hold; with banks of one size that is simply the next bin.
      for (std::size_t i = 0; i < bins->size(); ++i) {
        // Bins were sized by the first bank, so a smaller bank may have to pass over one and take
        // a later bin.
        if (taken[i] || (*bins)[i].used > config_.banks[b].size) continue;
        contents_[b] = expandBinToUnits((*bins)[i], units_, sizes_, members);
        taken[i] = true;
        --left;
        break;
      }
    }
    if (left > 0) return report(sink_, msg::kNeedsMoreBanks);
    return {};
  }

  DiagnosticSink& sink_;
  std::span<const ModuleUnit> units_;
  std::span<const std::int64_t> sizes_;
  std::span<const SharedVariablePair> pairs_;
  const BankLayoutChecks& checks_;
  const PagingConfig& config_;
  std::int64_t capacity_ = 0;
  std::vector<std::int64_t> parent_;
  std::vector<std::vector<std::size_t>> groups_;  // members in ascending unit index
  std::unordered_map<std::size_t, std::size_t> groupIndex_;
  std::optional<std::size_t> mainGroup_;
  // By group index; a group set here is ignored by the steps that follow.
  std::vector<bool> placed_;
  std::vector<BankContent> contents_;
};

}  // namespace

void joinUnitGroups(std::span<std::int64_t> parent, std::size_t count, std::size_t a, std::size_t b) {
  // Out-of-range indexes, or a count beyond the table, leave the table untouched.
  if (a >= count || b >= count || count > parent.size()) return;
  const auto table = parent.first(count);
  const std::size_t ra = findRoot(table, a), rb = findRoot(table, b);
  if (ra != rb) table[ra] = static_cast<std::int64_t>(rb);
}

// Candidates go from largest to smallest, each into the first bin with room, and a new bin opens
// when none has any. Sizes 5, 7, 3 and 4 with capacity 10 give {7, 3} and {5, 4}.
Result<std::vector<PackBin>> packBanks(std::span<const PackCandidate> candidates, std::int64_t capacity) {
  std::vector<std::size_t> order(candidates.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return candidates[a].size > candidates[b].size; });
  std::vector<PackBin> bins;
  for (std::size_t i : order) {
    const PackCandidate& c = candidates[i];
    // No bin could ever hold it, and since sizes descend this is met before any smaller candidate
    // is placed.
    if (c.size > capacity) return fail(ErrorCode::DoesNotFit);
    auto bin = std::find_if(bins.begin(), bins.end(), [&](const PackBin& b) { return b.used + c.size <= capacity; });
    if (bin == bins.end()) bin = bins.insert(bins.end(), PackBin{});
    bin->items.push_back(BankItem{c.name, c.size});
    bin->used += c.size;
  }
  return bins;
}

BankContent expandBinToUnits(const PackBin& bin, std::span<const ModuleUnit> units, std::span<const std::int64_t> sizes,
                             const std::unordered_map<std::string, std::vector<std::size_t>>& groupMembers) {
  BankContent content;
  for (const auto& item : bin.items) {
    const auto it = groupMembers.find(item.name);
    // An item that names no group is kept as it stands.
    if (it == groupMembers.end()) {
      content.items.push_back(item);
      continue;
    }
    for (std::size_t m : it->second)
      if (m < units.size() && m < sizes.size()) content.items.push_back(BankItem{units[m].name, sizes[m]});
  }
  content.total = bin.used;
  return content;
}

Result<std::vector<BankContent>> assignBanks(DiagnosticSink& sink, std::span<const ModuleUnit> units,
                                             std::span<const std::int64_t> sizes,
                                             std::span<const SharedVariablePair> pairs,
                                             const BankLayoutChecks& checks, const PagingConfig& config) {
  return BankAssignment(sink, units, sizes, pairs, checks, config).run();
}

}  // namespace mvn
