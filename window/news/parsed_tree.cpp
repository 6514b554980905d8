#include "window/news/parsed_tree.h"

#include <gumbo.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

namespace vorn {
namespace {

// The parser's memory, every block of it tracked, so that a parse stopped
// half-way leaves nothing behind. gumbo allocates only through the options'
// functions and keeps no state between parses; the allocator leaves a parse
// over its budget by a jump back to ParseWithin: only C frames of the
// parser's lie between, and every block they held is freed here.
class BudgetedHeap {
public:
    explicit BudgetedHeap(std::size_t budget) : budget_(budget) {}
    ~BudgetedHeap() {
        while (blocks_.next != &blocks_) Release(blocks_.next);
    }
    BudgetedHeap(const BudgetedHeap&) = delete;
    BudgetedHeap& operator=(const BudgetedHeap&) = delete;

    // The parser's output, or null when it needed more than the budget.
    GumboOutput* ParseWithin(std::string_view html) {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &Allocate;
        options.deallocator = &Deallocate;
        options.userdata = this;
        options.max_errors = 0;  // their list would only take memory
        if (setjmp(overBudget_) != 0) return nullptr;
        output_ = gumbo_parse_with_options(&options, html.data(), html.size());
        return output_;
    }

private:
    struct alignas(alignof(std::max_align_t)) Block {
        Block* previous;
        Block* next;
        std::size_t size;
    };

    // What a block takes of the process: the parser asks for many small ones.
    static std::size_t Cost(std::size_t size) { return size + sizeof(Block) + 2 * sizeof(void*); }

    static void* Allocate(void* userdata, std::size_t size) {
        auto* heap = static_cast<BudgetedHeap*>(userdata);
        if (Cost(size) > heap->budget_ - heap->used_) std::longjmp(heap->overBudget_, 1);
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!block) std::longjmp(heap->overBudget_, 1);
        block->size = size;
        block->previous = &heap->blocks_;
        block->next = heap->blocks_.next;
        block->next->previous = block;
        heap->blocks_.next = block;
        heap->used_ += Cost(size);
        return block + 1;
    }
    static void Deallocate(void* userdata, void* pointer) {
        if (pointer) static_cast<BudgetedHeap*>(userdata)->Release(static_cast<Block*>(pointer) - 1);
    }
    void Release(Block* block) {
        block->previous->next = block->next;
        block->next->previous = block->previous;
        used_ -= Cost(block->size);
        std::free(block);
    }

    const std::size_t budget_;
    std::size_t used_ = 0;
    Block blocks_{&blocks_, &blocks_, 0};  // the ring of live blocks
    std::jmp_buf overBudget_;
    GumboOutput* output_ = nullptr;
};

long long CountElements(const GumboNode* root) {
    long long elements = 0;
    std::vector<const GumboNode*> pending{root};  // no recursion: the tree may be deep
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            ++elements;
            children = &node->v.element.children;
        } else if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        }
        if (children)
            for (unsigned i = 0; i < children->length; ++i)
                pending.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
    return elements;
}

}  // namespace

ParsedTree MeasureParsedTree(std::string_view html, std::size_t memoryBudget) {
    BudgetedHeap heap(memoryBudget);  // frees the tree too
    const GumboOutput* output = heap.ParseWithin(html);
    if (!output) return {};
    return {true, CountElements(output->document)};
}

}  // namespace vorn
