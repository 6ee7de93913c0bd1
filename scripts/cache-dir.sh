# Sourced by the fetch scripts: sets `cache` to the folder where the program
# looks for cached assets on Linux (the folder "cache" of its settings folder),
# computed as the program computes it.
if [ -n "${APPDATA:-}" ]; then
    cache="$APPDATA/Tolvi-Pindo/cache"
elif [[ "${XDG_CONFIG_HOME:-}" == /* ]]; then
    cache="$XDG_CONFIG_HOME/Tolvi-Pindo/cache"
else
    cache="$HOME/.config/Tolvi-Pindo/cache"
fi
