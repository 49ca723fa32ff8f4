/*
 * Gathers pictures that show different colour tables of the same image. group_pictures reads each
 * picture's origin record and joins those whose records agree in all but the table number; a
 * picture without a readable record forms a group alone. order_tables then puts each group with a
 * record in table order or writes a refusal. Groups hold pointers into pictures, which must
 * outlive them.
 */
#include "roundtrip/picture_groups.h"

namespace {

/* The record's text without its table number: the same for all the
 * tables of one image. */
std::string image_key(origin_record record)
{
    record.table = 0;
    return origin_text(record);
}

/* The tables of a group in order, or why they are not all there once. */
void order_tables(picture_group *group, const std::vector<unsigned> &numbers)
{
    // origin_parse has checked table < tables, and the key makes tables equal throughout the
    // group, so each number is a valid index.
    unsigned count = group->record.tables;
    std::vector<const input_picture *> ordered(count, nullptr);
    for (size_t i = 0; i < numbers.size(); i++) {
        if (ordered[numbers[i]]) {
            group->refusal = "the pictures " + ordered[numbers[i]]->path + " and " +
                             group->tables[i]->path + " are both its table " +
                             std::to_string(numbers[i]);
            return;
        }
        ordered[numbers[i]] = group->tables[i];
    }
    std::string missing;
    unsigned missing_count = 0;
    for (unsigned t = 0; t < count; t++)
        if (!ordered[t]) {
            missing += (missing.empty() ? "" : ", ") + std::to_string(t);
            missing_count++;
        }
    if (missing_count) {
        group->refusal = "it is one of the " + std::to_string(count) +
                         " tables of an image: give the pictures of all of them together "
                         "(missing: table" + (missing_count > 1 ? "s " : " ") + missing + ")";
        return;
    }
    // A refused group never gets here and keeps its pictures in input order.
    group->tables = ordered;
}

} // namespace

std::vector<picture_group> group_pictures(const std::vector<input_picture> &pictures)
{
    std::vector<picture_group> groups;
    // keys and numbers run parallel to groups: an entry added to one needs one in the others.
    std::vector<std::string> keys;
    std::vector<std::vector<unsigned>> numbers;
    for (const input_picture &p : pictures) {
        origin_record record;
        std::string why;
        bool has_record = !p.origin.empty() && origin_parse(p.origin, &record, &why);
        if (!has_record) {
            picture_group alone;
            alone.tables.push_back(&p);
            if (!p.origin.empty())
                alone.record_error = why;
            groups.push_back(alone);
            // An empty key matches no record, whose text has at least its format line, so nothing
            // joins this group.
            keys.push_back("");
            numbers.push_back({0});
            continue;
        }
        std::string key = image_key(record);
        size_t g = 0;
        while (g < keys.size() && keys[g] != key)
            g++;
        if (g == keys.size()) {
            picture_group group;
            group.has_record = true;
            group.record = record;
            group.record.table = 0;
            groups.push_back(group);
            keys.push_back(key);
            numbers.push_back({});
        }
        groups[g].tables.push_back(&p);
        numbers[g].push_back(record.table);
    }
    for (size_t g = 0; g < groups.size(); g++)
        if (groups[g].has_record)
            order_tables(&groups[g], numbers[g]);
    return groups;
}
