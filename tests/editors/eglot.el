;;; eglot.el --- Emacs and eglot as a user of vozavav-check --lsp  -*- lexical-binding: t -*-

;; Emacs (28 or later, in batch) with eglot (1.9 or later) opens a file
;; under vozavav-check --lsp, takes the diagnostics through Flymake,
;; applies a quick fix and fixing all through eglot-code-actions, saves,
;; and asks for hover and the outline (eglot-imenu).  What it saw goes to a
;; JSON file for tests/editor_check.py to judge.  Run by that script:
;;   emacs --batch -Q -l eglot.el
;; with VOZAVAV_CHECK (the checker), EDITOR_FILE (the file to edit, saved
;; in place), EDITOR_RULE (the kind of finding to quick-fix),
;; EDITOR_QUICKFIXED (where the buffer's bytes go after the quick fix),
;; EDITOR_REPORT (the JSON file) and EGLOT_PACKAGES (the directory that
;; holds eglot's package, Debian's /usr/share/emacs/site-lisp/elpa) in the
;; environment.

(require 'cl-lib)
(require 'json)
(require 'package)
(setq package-directory-list (list (getenv "EGLOT_PACKAGES"))
      package-user-dir (make-temp-file "eglot-packages" t))
(package-initialize)
(require 'eglot)

(defconst editor-timeout 10 "Seconds to wait for the server.")

(define-derived-mode vozavav-units-mode fundamental-mode "Units"
  "The definitions of units that vozavav converts.")

(defun editor-wait-for (what condition)
  "Wait until CONDITION holds, failing on WHAT after `editor-timeout'."
  (let ((deadline (+ (float-time) editor-timeout)))
    (while (not (funcall condition))
      (when (> (float-time) deadline)
        (error "No %s within %d s" what editor-timeout))
      (accept-process-output nil 0.01))))

(defun editor-column (position)
  "The code points before POSITION on its line."
  (save-excursion (goto-char position) (- (point) (line-beginning-position))))

(defun editor-line (position)
  "The line of POSITION, from 0."
  (1- (line-number-at-pos position t)))

(defun editor-diagnostics ()
  "The diagnostics as Flymake holds them, with the start that eglot computes
from each one's range."
  (let (found)
    (dolist (diag (flymake-diagnostics))
      (let* ((lsp (cdr (assoc 'eglot-lsp-diag (eglot--diag-data diag))))
             (start (car (eglot--range-region (plist-get lsp :range)))))
        (push `((code . ,(plist-get lsp :code))
                (line . ,(editor-line start))
                (codePointColumn . ,(editor-column start))
                (character . ,(plist-get (plist-get (plist-get lsp :range) :start) :character))
                (severity . ,(symbol-name (flymake-diagnostic-type diag))))
              found)))
    (sort found (lambda (a b)
                  (or (< (alist-get 'line a) (alist-get 'line b))
                      (and (= (alist-get 'line a) (alist-get 'line b))
                           (< (alist-get 'codePointColumn a)
                              (alist-get 'codePointColumn b))))))))

(defun editor-code-action (kind)
  "Apply the code action of KIND at point as the command `eglot-code-actions'
does, choosing the preferred action where the user would choose.  Returns
the titles offered."
  (let* ((titles nil)
         (tick (buffer-chars-modified-tick))
         ;; Not a mouse event: the choice is asked by completing-read.
         (last-nonmenu-event ?\r))
    (cl-letf (((symbol-function 'completing-read)
               (lambda (_prompt items &rest _)
                 (setq titles (mapcar #'car items))
                 (car (cl-find-if (lambda (item) (plist-get (cdr item) :isPreferred))
                                  items)))))
      (eglot-code-actions (point) nil kind t))
    (editor-wait-for "edit" (lambda () (/= tick (buffer-chars-modified-tick))))
    titles))

(defun editor-symbols (index)
  "The imenu INDEX of eglot-imenu as (KIND CONTAINER NAME LINE) rows."
  (let (rows)
    (dolist (group index)
      (dolist (entry (cdr group))
        (if (consp (cdr entry))
            (dolist (child (cdr entry))
              (push (list (car group) (car entry) (car child) (editor-line (cdr child))) rows))
          (push (list (car group) nil (car entry) (editor-line (cdr entry))) rows))))
    (nreverse rows)))

(defun editor-run ()
  "Everything, in the order an editing session goes."
  (let* ((file (getenv "EDITOR_FILE"))
         (report nil)
         (coding-system-for-read 'utf-8-unix)
         (buffer (find-file-noselect file t)))
    (set-buffer buffer)
    (vozavav-units-mode)
    (setq buffer-file-coding-system 'utf-8-unix)
    (let ((eglot-sync-connect editor-timeout))
      (eglot '(vozavav-units-mode) `(transient . ,(file-name-directory file)) 'eglot-lsp-server
             (list (getenv "VOZAVAV_CHECK") "--lsp") "vozavav"))
    (let ((server (eglot--current-server-or-lose)))
      (editor-wait-for "initialize" (lambda () (eglot--capabilities server)))
      (push `(editor . ,(format "emacs %s eglot %s" emacs-version
                                (package-version-join
                                 (package-desc-version (cadr (assq 'eglot package-alist))))))
            report)
      (push `(serverEncoding . ,(plist-get (eglot--capabilities server) :positionEncoding)) report)
      ;; Flymake asks eglot for the diagnostics kept for it.
      (flymake-start)
      (editor-wait-for "diagnostics" (lambda () (flymake-diagnostics)))
      (let ((diagnostics (editor-diagnostics)))
        (push `(diagnostics . ,(vconcat diagnostics)) report)
        ;; The quick fix of the first finding of the rule, point on it.
        (let ((target (cl-find (getenv "EDITOR_RULE") diagnostics
                               :key (lambda (d) (alist-get 'code d)) :test #'equal)))
          (unless target (error "No %s to fix" (getenv "EDITOR_RULE")))
          (goto-char (point-min))
          (forward-line (alist-get 'line target))
          (forward-char (alist-get 'codePointColumn target))
          (push `(quickfixAt . ,target) report)))
      (push `(quickfixTitles . ,(vconcat (editor-code-action "quickfix"))) report)
      (let ((coding-system-for-write 'utf-8-unix))
        (write-region nil nil (getenv "EDITOR_QUICKFIXED") nil 'quiet))
      (push `(fixAllTitles . ,(vconcat (editor-code-action "source.fixAll.vozavav"))) report)
      (save-buffer)
      ;; The outline, then hover on its first unit.
      (let* ((symbols (editor-symbols (eglot-imenu)))
             (unit (cl-find-if #'cadr symbols)))
        (push `(symbols . ,(vconcat (mapcar #'vconcat symbols))) report)
        (when unit
          (goto-char (point-min))
          (forward-line (nth 3 unit))
          (let ((hover (jsonrpc-request server :textDocument/hover
                                        (eglot--TextDocumentPositionParams))))
            (push `(hover . ((line . ,(nth 3 unit)) (name . ,(nth 2 unit))
                             (text . ,(eglot--hover-info (plist-get hover :contents)))))
                  report))))
      (with-temp-file (getenv "EDITOR_REPORT")
        (setq buffer-file-coding-system 'utf-8-unix)
        (insert (json-encode report)))
      (eglot-shutdown server))))

(condition-case failure
    (progn (editor-run) (kill-emacs 0))
  (error (message "eglot.el: %s" (error-message-string failure))
         (kill-emacs 1)))
