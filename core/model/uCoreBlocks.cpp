/*
 * Owns the chain of blocks, ordered from source to load, and carries out the user's edits on it.
 * An edit first tries the new order on a list of plain pointers, and only a legal result is moved
 * into Items. Link then renews the neighbour pointers, and Accepted stores the remembered values,
 * renumbers the elements and reports the edit. Selected is a plain pointer into the chain, so it
 * has to be cleared before the block it refers to is destroyed.
 */
#include "uCoreBlocks.h"

#include "uBlockClasses.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uXMLRectList.h"

#include <map>
#include <stdexcept>

TBlocks::~TBlocks() = default;

int TBlocks::IndexOf(const TSelectable* Item) const {
    for (int i = 0; i < Count(); ++i)
        if (Items[i].get() == Item) return i;
    return -1;
}

// Runs before Accepted calls RememberValues, so the values a new source stores are written after
// this initialisation and not overwritten by it.
void TBlocks::Joined(const TBlock* Block) {
    if (dynamic_cast<const TBlockSource*>(Block)) Remembered.InitSourceValues();
}

void TBlocks::Add(std::unique_ptr<TBlock> Block) {
    Joined(Block.get());
    Block->Parent = this;
    Items.push_back(std::move(Block));
    Link();
    NotifyChange();
}

void TBlocks::Insert(int Index, std::unique_ptr<TBlock> Block) {
    Joined(Block.get());
    Block->Parent = this;
    Items.insert(Items.begin() + Index, std::move(Block));
    Link();
    NotifyChange();
}

void TBlocks::Delete(int Index) {
    // The selection must not outlive the block it points into.
    const TBlock* Gone = Items.at(Index).get();
    // The selection may be an element of the block and not the block itself. This test reads the
    // selected object, so it has to come before the erase.
    const auto* SelectedElement = dynamic_cast<const TElement*>(Selected);
    if (Selected == Gone || (SelectedElement && SelectedElement->Parent == Gone))
        Selected = nullptr;
    Items.erase(Items.begin() + Index);
    Link();
    NotifyChange();
}

// Sends no change notice. The selection is simply dropped, since the objects carrying the selected
// flags are already gone.
void TBlocks::Clear() {
    Items.clear();
    Selected = nullptr;
}

// The neighbour pointers do not own anything and go stale when Items changes, so this follows each
// insertion, removal or replacement. The first block gets a null PrevBlock and the last a null
// NextBlock.
void TBlocks::Link() {
    for (int i = 0; i < Count(); ++i) {
        Items[i]->PrevBlock = i > 0 ? Items[i - 1].get() : nullptr;
        Items[i]->NextBlock = i + 1 < Count() ? Items[i + 1].get() : nullptr;
        Items[i]->Context = &Context;
    }
}

void TBlocks::RenumberElements() {
    // std::map keeps the prefixes sorted, as the counters are assigned.
    std::map<std::string, int> Counters;
    // The first pass starts the counter of a prefix at 1; emplace leaves a prefix it has already
    // met alone. The second pass numbers from left to right across the whole chain: prefixes R, C,
    // R become R1, C1, R2. Inserting a block can therefore rename elements to its right.
    for (const auto& B : Items)
        for (const auto& E : B->Elements)
            Counters.emplace(E->Prefix, 1);
    for (const auto& B : Items)
        for (const auto& E : B->Elements)
            E->Name = E->Prefix + std::to_string(Counters[E->Prefix]++);
}

// Names are renewed even while Loading is set; only the callback is held back. Add, Insert and
// Delete pass no edit, whereas Accepted passes the one the user made.
void TBlocks::NotifyChange(const TChainEdit* Edit) {
    RenumberElements();
    if (OnChange && !Loading) OnChange(this, Edit);
}

// Blocks are asked from left to right, so if two write the same remembered value, the right one's
// stays.
void TBlocks::RememberValues() {
    for (const auto& B : Items)
        B->Remember(Remembered);
}

// Values are remembered before the notice goes out, so a listener already finds them up to date.
// The caller must have linked the chain by then.
std::optional<TChainEdit> TBlocks::Accepted(std::string Name) {
    TChainEdit Edit{std::move(Name)};
    RememberValues();
    NotifyChange(&Edit);
    return Edit;
}

void TBlocks::Redraw() {
    if (OnRedraw) OnRedraw(this);
}

void TBlocks::SetDark(bool Value) {
    if (Value == Dark) return;
    Dark = Value;
    for (const auto& B : Items)
        B->SetDark(Value);
}

void TBlocks::DrawAll(TCanvas& Canvas) {
    int X = 0;
    for (const auto& B : Items) {
        // A block that joined after the mode was set still starts light, so it is brought into
        // line before its width is used.
        B->SetDark(Dark);
        B->Draw(Canvas, X, 0);
        X += B->Width();
    }
}

int32_t TBlocks::TotalWidth() const {
    int32_t W = 0;
    for (const auto& B : Items)
        W += B->Width();
    return W;
}

// Each block is asked in its own coordinates: with a first block 100 wide, X = 130 reaches the
// second as 30. The loop does not stop at a hit, so on a shared edge the right block wins. A click
// that hits nothing keeps the selection.
void TBlocks::SelectAt(int X, int Y) {
    int Left = 0;
    for (const auto& B : Items) {
        TSelectable* Hit = B->HitTest(X - Left, Y);
        if (Hit && Hit != Selected) Select(Hit);
        Left += B->Width();
    }
}

// The flag has to be set before RememberValues, because filters store their values only while
// selected.
void TBlocks::Select(TSelectable* Item) {
    DeselectAll();
    Selected = Item;
    if (Item) Item->SetSelected(true);
    RememberValues();
}

// Clears the flags throughout the chain, not just on Selected, so at most one item is highlighted
// after Select.
void TBlocks::DeselectAll() {
    for (const auto& B : Items) {
        for (const auto& E : B->Elements)
            E->SetSelected(false);
        B->SetSelected(false);
    }
    Selected = nullptr;
}

namespace {
// What an element's dialog can change: its numbers and its rectifier.
struct TElementState {
    double Values[4];
    std::string RectName;
    // Compared by address: the same rectifier name tied to another library entry counts as a
    // change.
    const void* RectEntry;
    bool operator==(const TElementState&) const = default;
};

TElementState StateOf(const TElement& E) {
    return {
        {E.Value1.Get(), E.Value2.Get(), E.Value3.Get(), E.Value4.Get()}, E.RectName, E.RectEntry};
}
} // namespace

std::optional<TChainEdit> TBlocks::EditSelected() {
    if (!Selected) return std::nullopt;
    if (auto* E = dynamic_cast<TElement*>(Selected)) {
        // The dialog works on the element itself, so its state has to be copied before it opens.
        const TElementState Before = StateOf(*E);
        // A dialog confirmed without a change is no edit.
        if (E->Edit() != TModalResult::OK || StateOf(*E) == Before) return std::nullopt;
        return Accepted("Edit " + E->Name);
    }
    if (dynamic_cast<TBlock*>(Selected)) return PerformChange();
    return std::nullopt;
}

// The pointers do not own the blocks. The list serves to test a changed order while Items stays as
// it is, and must not be used once a block in it is destroyed.
std::vector<TBlock*> TBlocks::ListCopy() const {
    std::vector<TBlock*> List;
    for (const auto& B : Items)
        List.push_back(B.get());
    return List;
}

void TBlocks::ShowIllegal(const std::string& Text) {
    UI().MessageBox("Error", Text, TMsgIcon::Information, TMsgButtons::OKHelp,
                    "rplx2help/legal_block_combinations.html");
}

std::optional<TChainEdit> TBlocks::PerformChange() {
    auto* Old = dynamic_cast<TBlock*>(Selected);
    if (!Old) return std::nullopt;
    const int Index = IndexOf(Old);
    if (Index < 0) throw std::logic_error("Internal error in TBlocks::PerformChange()");
    std::unique_ptr<TBlock> New = Old->MakeNew();
    // Cancelling the picker drops the selection, while a refused combination below keeps both the
    // old block and its selection.
    if (!New) {
        DeselectAll();
        return std::nullopt;
    }
    std::vector<TBlock*> List = ListCopy();
    // New still owns the candidate here, so a refusal destroys it on return and the chain is
    // untouched.
    List[Index] = New.get();
    if (!IsLegalChain(List)) {
        ShowIllegal("Sorry, changing this block would create an illegal combination");
        return std::nullopt;
    }
    New->Parent = this;
    // The old block dies when Items[Index] is assigned, so the selection is cleared and the
    // caption read before that.
    Selected = nullptr;
    std::string Name = "Change " + BlockCaption(Old);
    Joined(New.get());
    Items[Index] = std::move(New);
    Link();
    return Accepted(std::move(Name));
}

std::optional<TChainEdit> TBlocks::PerformInsert() {
    auto* Sel = dynamic_cast<TBlock*>(Selected);
    if (!Sel) return std::nullopt;
    const int Index = IndexOf(Sel);
    if (Index < 0) throw std::logic_error("Internal error in TBlocks::PerformInsert()");
    // Told before the picker opens, so no choice is made in vain.
    if (Count() >= MaxBlocks) {
        ShowIllegal("Sorry, a design holds at most " + std::to_string(MaxBlocks) +
                    " blocks, so no block can be inserted");
        return std::nullopt;
    }
    std::unique_ptr<TBlock> New = TBlockFilter::MakeNewFilter(Remembered);
    if (!New) {
        DeselectAll();
        return std::nullopt;
    }
    std::vector<TBlock*> List = ListCopy();
    // The new block takes the selected block's place and pushes it one to the right. In a chain of
    // source, C filter and load, inserting before the C filter moves it from index 1 to 2, which
    // IsLegalChain refuses.
    List.insert(List.begin() + Index, New.get());
    // The chain has 20 boundary slots, and a filter left of the source could never run.
    if (!IsLegalChain(List) || Count() + 1 > MaxBlocks || Index == 0) {
        ShowIllegal("Sorry, inserting this block would create an illegal combination");
        return std::nullopt;
    }
    std::string Name = "Insert " + BlockCaption(New.get());
    Joined(New.get());
    New->Parent = this;
    Items.insert(Items.begin() + Index, std::move(New));
    Link();
    // The block the insert was asked on stays in the chain: its highlight goes with the
    // selection, so the picture always shows what Delete would act on.
    DeselectAll();
    return Accepted(std::move(Name));
}

std::optional<TChainEdit> TBlocks::PerformDelete() {
    auto* Sel = dynamic_cast<TBlock*>(Selected);
    if (!Sel) return std::nullopt;
    const int Index = IndexOf(Sel);
    if (Index < 0) throw std::logic_error("Internal error in TBlocks::PerformDelete()");
    std::vector<TBlock*> List = ListCopy();
    List.erase(List.begin() + Index);
    const int Type = GetClassType(Sel);
    // The ends need their own test, because what remains can still consist of legal pairs:
    // families 0, 1, 3 without the first leave 1, 3, which passes. Deleting the first filter from
    // 0, 1, 2, 1, 3 leaves 0 next to 2 and fails as a pair.
    if (!IsLegalChain(List) || Type == 0 || Type == 3) {
        ShowIllegal("Sorry, deleting this block would create an illegal combination");
        return std::nullopt;
    }
    std::string Name = "Delete " + BlockCaption(Sel);
    Selected = nullptr;
    Items.erase(Items.begin() + Index);
    Link();
    return Accepted(std::move(Name));
}

// An empty result means that no edit was accepted. A sweep only hands the selected element to
// OnSweep, so it gives none either.
std::optional<TChainEdit> TBlocks::RunCommand(TMenuCommand Command) {
    switch (Command) {
    case TMenuCommand::Edit:
        return EditSelected();
    case TMenuCommand::Change:
        return PerformChange();
    case TMenuCommand::Insert:
        return PerformInsert();
    case TMenuCommand::Delete:
        return PerformDelete();
    case TMenuCommand::Sweep:
        if (const auto* E = dynamic_cast<const TElement*>(Selected); E && OnSweep) OnSweep(*E);
        break;
    case TMenuCommand::None:
    case TMenuCommand::Separator:
        break;
    }
    return std::nullopt;
}

// The numbers returned are the ones IsLegalPair compares. A null block or one without a class
// description throws.
int TBlocks::GetClassType(const TBlock* Block) {
    const TBlockClass* Class = Block ? BlockClassOf(*Block) : nullptr;
    if (!Class) throw std::logic_error("Unhandled class type in TBlocks::GetClassType");
    return static_cast<int>(Class->Family);
}

bool TBlocks::HasZeroDivisor(const std::vector<TBlock*>& List) {
    // Written as a negated comparison so that a NaN is caught along with zero and negative sums.
    const auto Bad = [](double Divisor) { return !(Divisor > 0); };
    for (const TBlock* B : List)
        if (BlockHasZeroDivisor(*B)) return true;
    // The path between neighbours as the driver sums it; a source that has not run yet has
    // no current and gives its transformer's resistance.
    for (size_t i = 0; i + 1 < List.size(); ++i) {
        TBlock* Left = List[i];
        TBlock* Right = List[i + 1];
        // Where the right block sets its own input current or is a tap, the boundary has no
        // resistance sum to divide by. The skips come before the calls because some classes raise
        // when asked, as a source does for its input resistance.
        if (Right->Flags & (SetsInputCurrent | IsCurrentTap)) continue;
        if (dynamic_cast<TBlockLoad*>(Left) || dynamic_cast<TBlockSource*>(Right)) continue;
        if (Bad(Left->GetOutputResistance() + Right->GetInputResistance())) return true;
    }
    return false;
}

// Refuses a tap (2) directly after the source (0), after another tap or before the load (3).
// Misplaced sources and loads are left to ChainFault, which knows the positions.
bool TBlocks::IsLegalPair(int Left, int Right) {
    if (Left == 0 && Right == 3) return true;
    if (Left == 0 && Right == 2) return false;
    if (Left == 2 && Right == 2) return false;
    if (Left == 2 && Right == 3) return false;
    return true;
}

bool TBlocks::IsLegalChain(const std::vector<TBlock*>& List) {
    bool Legal = true;
    for (size_t i = 0; i + 1 < List.size(); ++i) {
        if (!IsLegalPair(GetClassType(List[i]), GetClassType(List[i + 1]))) Legal = false;
        // A C filter is accepted only at index 1, directly behind the source.
        if (dynamic_cast<const TBlockFilterC*>(List[i]) && i != 1) Legal = false;
    }
    return Legal;
}

// Returns the first fault from the left, or an empty text when there is none. With Complete false
// the chain may still lack its source or load, but a source or load in the wrong place is
// reported. Positions count from 1.
std::string TBlocks::ChainFault(const std::vector<TBlock*>& List, bool Complete) {
    const size_t N = List.size();
    for (size_t i = 0; i < N; ++i) {
        const auto Family = static_cast<TBlockFamily>(GetClassType(List[i]));
        const bool First = i == 0, Last = i + 1 == N;
        if (First && Complete && Family != TBlockFamily::Source)
            return "the first block is not a source";
        if (!First && Family == TBlockFamily::Source)
            return "block " + std::to_string(i + 1) +
                   " is a source; only the first block may be one";
        if (Last && Complete && Family != TBlockFamily::Load) return "the last block is not a load";
        if (!Last && Family == TBlockFamily::Load)
            return "block " + std::to_string(i + 1) + " is a load; only the last block may be one";
    }
    // Comes last, so that a misplaced source or load gets its more exact message first.
    if (!IsLegalChain(List))
        return "illegal block combination (a current tap right after the source, before the "
               "load or after another tap, or a C filter not right after the source)";
    return {};
}

std::string TBlocks::BlockCaption(const TBlock* Block) {
    const TBlockClass* Class = BlockClassOf(*Block);
    return Class ? std::string(Class->Caption) : Block->ClassName();
}

// Gives the leftmost rectifier element without a library entry, whatever name it carries, or null
// when there is none.
const TElement* TBlocks::MissingRectifier() const {
    for (const auto& B : Items)
        for (const auto& E : B->Elements)
            if (E->Kind == TElementKind::ekRectifier && !E->RectEntry) return E.get();
    return nullptr;
}

TElement* TBlocks::FindElement(const std::string& Name) const {
    for (const auto& B : Items)
        if (TElement* E = B->FindElement(Name)) return E;
    return nullptr;
}

void TBlocks::GetElementNames(std::vector<std::string>& List) const {
    List.clear();
    for (const auto& B : Items)
        B->AddElementNames(List);
}

namespace {
// Turns a failed lookup into an error naming the element, so the statistics calls never go through
// a null pointer.
TElement& Found(TElement* E, const std::string& Name) {
    if (!E) throw std::runtime_error("Element " + Name + " not found");
    return *E;
}
} // namespace

void TBlocks::GetCurrentStats(const std::string& Name, TSeriesSink* Series, double& Min,
                              double& Max, double& Diff, double& Mean, double& RMS) const {
    Found(FindElement(Name), Name).GetCurrentStats(Series, Min, Max, Diff, Mean, RMS);
}

void TBlocks::GetVoltageStats(const std::string& Name, TSeriesSink* Series, double& Min,
                              double& Max, double& Diff, double& Mean, double& RMS) const {
    Found(FindElement(Name), Name).GetVoltageStats(Series, Min, Max, Diff, Mean, RMS);
}

void TBlocks::MakeDefault() {
    const std::string Rectifier = XMLRectList.DefaultSS();
    // The built-in circuit is never built around a rectifier that is not there.
    if (Rectifier.empty())
        throw std::runtime_error(
            "The rectifier library holds no solid-state rectifier, so the default design cannot "
            "be built. Copy a .rect file into " +
            (XMLRectList.Folder.empty() ? std::string("the rectifier folder")
                                        : XMLRectList.Folder) +
            " and start the program again.");
    // Only now is the old chain given up: the check above throws first, so a missing rectifier
    // leaves the present design in place.
    Clear();
    auto Add1 = [this](std::unique_ptr<TBlock> B) {
        B->Parent = this;
        Add(std::move(B));
    };
    // The order of these calls is the order of the chain, and the C filter has to be second. Add
    // sends a notice for each block unless Loading is set.
    Add1(std::make_unique<TBlockSourceFWS>(Rectifier, 12, 1));
    Add1(std::make_unique<TBlockFilterC>(0.0047, 0.3));
    Add1(std::make_unique<TBlockLoadI>(0.1, 0.1, 0));
    // Add does not store values, so this is done once the chain is complete. With nothing
    // selected, the filter leaves the remembered values alone.
    RememberValues();
}
