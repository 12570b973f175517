#include "state_machine_writer.h"

#include <utility>

#include "engine/designer/condition_tree.h"
#include "engine/world/state_machine.h"
#include "feature_fixture.h"
#include "platform/kernel/base/name_hash.h"

namespace feature_test {

Element State(uint32_t id, uint32_t target, std::vector<Steps> lists)
{
    Element e;
    e.id = id;
    e.target = target;
    e.lists = std::move(lists);
    return e;
}
Element Condition(uint32_t id, std::vector<uint32_t> targets, std::vector<int32_t> keys, int32_t answer)
{
    Element e;
    e.id = id;
    e.condition = true;
    e.targets = std::move(targets);
    e.keys = std::move(keys);
    e.answer = answer;
    return e;
}

void WriteSteps(test_support::DesignerDataWriter& data, const Steps& steps)
{
    std::vector<StoredEntry> entries;
    for (const Step& s : steps) {
        StoredEntry entry;
        entry.tag = s.tag;
        entry.delayUnit = 1;
        entry.delay = s.frames;
        entries.push_back(entry);
    }
    WriteList(data, entries);
}

void WriteMachineData(test_support::DesignerDataWriter& data, const std::vector<Element>& elements)
{
    data.Hash(0xAB);
    for (const Element& e : elements) {
        data.Hash(e.id);
        const uint32_t own = HashName(e.condition ? kStateMachineConditionClass : kStateMachineStateClass);
        data.Hash(e.classHash != 0 ? e.classHash : own);
        data.Hash(e.fallbackHash != 0 ? e.fallbackHash : own);
        data.NoEntityInstance();
        if (!e.condition) {
            data.Int(0).Hash(e.target).Int(e.interruptible).Int(e.parallel).Int(int32_t(e.lists.size()));
            for (const Steps& list : e.lists)
                WriteSteps(data, list);
        } else {
            data.Int(int32_t(e.targets.size()));
            for (uint32_t t : e.targets)
                data.Hash(t);
            for (int32_t k : e.keys)
                data.Int(k);
            data.Int(kCombineAll).Int(kResultValue).Int(1);
            data.Int(kConditionLeaf).Hash(kAnswerHash).Hash(kTestModule);
            data.Int(4).Hash(kAnswerLayout).Int(e.answer).Hash(0).Int(0);
            data.Int(kResultValueNoMemory);
            data.Int(e.trigger);
            if (e.trigger == 1)
                data.Int(e.every);
            else if (e.trigger == 2)
                data.Float(float(e.every));
            else if (e.trigger == 3)
                data.String(e.event);
        }
    }
}

std::vector<uint8_t> WriteMachine(const std::vector<Element>& elements)
{
    test_support::DesignerDataWriter data(true);
    WriteMachineData(data, elements);
    data.String("after");
    return data.Bytes();
}

} // namespace feature_test
