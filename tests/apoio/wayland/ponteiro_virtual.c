/* A pointer for end-to-end tests under a wlroots compositor: moving the compositor's own cursor
 * reaches no client, a virtual pointer device does. Reads commands from stdin, one a line, and
 * answers "ok" once the compositor has handled each:
 *   mover X Y     the pointer to (X, Y) in the layout's logical pixels
 *   clicar        a press and a release of the left button
 * Arguments: the layout's width and height. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct zwlr_virtual_pointer_manager_v1* gerente;
static struct wl_seat* assento;

static void global(void* dado, struct wl_registry* r, uint32_t nome, const char* interface, uint32_t versao) {
    (void)dado;
    (void)versao;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        gerente = wl_registry_bind(r, nome, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !assento)
        assento = wl_registry_bind(r, nome, &wl_seat_interface, 1);
}

static void global_removido(void* dado, struct wl_registry* r, uint32_t nome) {
    (void)dado;
    (void)r;
    (void)nome;
}

static uint32_t agora_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "uso: %s LARGURA ALTURA\n", argv[0]);
        return 2;
    }
    const uint32_t largura = (uint32_t)atoi(argv[1]), altura = (uint32_t)atoi(argv[2]);
    struct wl_display* d = wl_display_connect(NULL);
    if (!d) {
        fprintf(stderr, "sem compositor\n");
        return 1;
    }
    static const struct wl_registry_listener ouvinte = {global, global_removido};
    wl_registry_add_listener(wl_display_get_registry(d), &ouvinte, NULL);
    wl_display_roundtrip(d);
    if (!gerente) {
        fprintf(stderr, "o compositor não oferece ponteiros virtuais\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(gerente, assento);
    char linha[128];
    while (fgets(linha, sizeof linha, stdin)) {
        unsigned x = 0, y = 0;
        if (sscanf(linha, "mover %u %u", &x, &y) == 2) {
            zwlr_virtual_pointer_v1_motion_absolute(p, agora_ms(), x, y, largura, altura);
            zwlr_virtual_pointer_v1_frame(p);
        } else if (strncmp(linha, "clicar", 6) == 0) {
            zwlr_virtual_pointer_v1_button(p, agora_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(p);
            wl_display_roundtrip(d);
            zwlr_virtual_pointer_v1_button(p, agora_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(p);
        } else {
            fprintf(stderr, "comando desconhecido: %s", linha);
            return 2;
        }
        if (wl_display_roundtrip(d) < 0) return 1;
        printf("ok\n");
        fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(p);
    wl_display_roundtrip(d);
    wl_display_disconnect(d);
    return 0;
}
