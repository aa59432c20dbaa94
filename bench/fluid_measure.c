/* A measuring tool of the bench, not part of the product: FluidSynth with N synths in one
   process, each loading the same SoundFont (as a host with one synth per track), and
   optionally a MIDI file rendered through the first into a float WAV, timed inside the
   process as Tavrin's renderer and test host time themselves.

     fluid_measure <file.sf2> <instances> [<song.mid> <rate> <polyphony> <out.wav>]

   Prints "load: <ms> ms" and, with a MIDI file, "render: <ms> ms". The bench script builds
   it against libfluidsynth-dev. */
#include <fluidsynth.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double nowMs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
}

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 7)
    {
        fprintf (stderr, "usage: %s <file.sf2> <instances> [<song.mid> <rate> <polyphony> <out.wav>]\n", argv[0]);
        return 2;
    }

    const int instances = atoi (argv[2]);
    if (instances < 1)
        return 2;

    fluid_set_log_function (FLUID_WARN, NULL, NULL);
    fluid_set_log_function (FLUID_INFO, NULL, NULL);
    fluid_set_log_function (FLUID_DBG, NULL, NULL);

    fluid_settings_t** settings = calloc ((size_t) instances, sizeof *settings);
    fluid_synth_t** synths = calloc ((size_t) instances, sizeof *synths);

    const double loadStart = nowMs();
    for (int i = 0; i < instances; ++i)
    {
        settings[i] = new_fluid_settings();
        fluid_settings_setint (settings[i], "synth.reverb.active", 0);
        fluid_settings_setint (settings[i], "synth.chorus.active", 0);
        if (argc == 7)
        {
            fluid_settings_setnum (settings[i], "synth.sample-rate", atof (argv[4]));
            fluid_settings_setint (settings[i], "synth.polyphony", atoi (argv[5]));
        }
        synths[i] = new_fluid_synth (settings[i]);
        if (synths[i] == NULL || fluid_synth_sfload (synths[i], argv[1], 1) == FLUID_FAILED)
        {
            fprintf (stderr, "fluid_measure: could not load %s\n", argv[1]);
            return 1;
        }
    }
    printf ("load: %.1f ms\n", nowMs() - loadStart);

    if (argc == 7)
    {
        fluid_settings_setstr (settings[0], "audio.file.name", argv[6]);
        fluid_settings_setstr (settings[0], "audio.file.type", "wav");
        fluid_settings_setstr (settings[0], "audio.file.format", "float");
        fluid_settings_setstr (settings[0], "player.timing-source", "sample");
        fluid_settings_setint (settings[0], "synth.lock-memory", 0);

        fluid_player_t* player = new_fluid_player (synths[0]);
        if (player == NULL || fluid_player_add (player, argv[3]) != FLUID_OK)
        {
            fprintf (stderr, "fluid_measure: could not read %s\n", argv[3]);
            return 1;
        }
        fluid_file_renderer_t* renderer = new_fluid_file_renderer (synths[0]);
        if (renderer == NULL)
            return 1;

        const double renderStart = nowMs();
        fluid_player_play (player);
        while (fluid_player_get_status (player) == FLUID_PLAYER_PLAYING)
            if (fluid_file_renderer_process_block (renderer) != FLUID_OK)
                break;
        fluid_player_stop (player);
        printf ("render: %.1f ms\n", nowMs() - renderStart);

        delete_fluid_file_renderer (renderer);
        delete_fluid_player (player);
    }

    for (int i = 0; i < instances; ++i)
    {
        delete_fluid_synth (synths[i]);
        delete_fluid_settings (settings[i]);
    }
    free (synths);
    free (settings);
    return 0;
}
