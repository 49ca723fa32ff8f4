/*
 * Keeps waiting keys in a ring where the head marks the oldest and the count tells full from
 * empty.
 */
#include "platform/model/key_queue.h"

enum { QUEUE_SIZE = 64 };

static int queue[QUEUE_SIZE];
static int queue_head = 0, queue_count = 0;

void key_queue_reset(void)
{
    queue_head = queue_count = 0;
}

void key_queue_push(int key)
{
    if (queue_count == QUEUE_SIZE)
        return;
    // With head 62 and count 3, the key goes into slot 65 % 64 = 1.
    queue[(queue_head + queue_count) % QUEUE_SIZE] = key & 0xFF;
    queue_count++;
}

int key_queue_pop(void)
{
    if (queue_count == 0)
        return -1;
    int key = queue[queue_head];
    queue_head = (queue_head + 1) % QUEUE_SIZE;
    queue_count--;
    return key;
}

int key_queue_count(void)
{
    return queue_count;
}
